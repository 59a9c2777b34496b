#pragma once

#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The tool's JSON could not be produced or written; the command fails instead of printing nothing.
class JSONOutputError : public Error {
public:
    static constexpr const char* kDomain = "TandrelCLI.JSONOutputError";
    enum class Stage { encoding = 1, writing = 2 };

    JSONOutputError(Stage stage, const std::string& reason)
        : Error(kDomain, static_cast<std::int64_t>(stage),
                (stage == Stage::encoding ? "Failed to encode JSON output: " : "Failed to write JSON output: ") +
                    reason) {}
};

}  // namespace tandrel
