#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// A new random (version 4) UUID in its canonical upper-case text form (8-4-4-4-12 hex digits).
std::string newUUIDText();

// The canonical upper-case form of `text` when it is a UUID in the 8-4-4-4-12 form (either case),
// otherwise nothing.
std::optional<std::string> canonicalUUIDText(std::string_view text);

}  // namespace tandrel
