#pragma once

#include <optional>
#include <string>

namespace tandrel {

// The two options every library-facing command accepts. Absent means the option was not given;
// an empty text means it was given with an empty value.
struct GlobalOptions {
    std::optional<std::string> dbPath = std::nullopt;      // --db-path
    std::optional<std::string> supportDir = std::nullopt;  // --support-dir
};

}  // namespace tandrel
