#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The failures the tool's commands report. Each carries a message and an optional hint on how to
// fix it; the description reads like `notFound("No meeting exists with id 4.", fix: Optional("..."))`,
// the form scripts already match on.
class CLIError : public Error {
public:
    static constexpr const char* kDomain = "TandrelCLI.CLIError";
    enum class Kind { invalidInput, notFound, databaseUnavailable, databaseError };

    CLIError(Kind kind, std::string message, std::optional<std::string> fix);

    static CLIError invalidInput(std::string message, std::optional<std::string> fix);
    static CLIError notFound(std::string message, std::optional<std::string> fix);
    static CLIError databaseUnavailable(std::string message, std::optional<std::string> fix);
    static CLIError databaseError(std::string message, std::optional<std::string> fix);

    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    const std::optional<std::string>& fix() const noexcept { return fix_; }

private:
    Kind kind_;
    std::string message_;
    std::optional<std::string> fix_;
};

std::string_view caseName(CLIError::Kind kind);

// `text` in double quotes with the escapes of a debug rendering: \\ \" \' \t \n \r \0, \u{xx} for
// the other ASCII control characters (DEL included); everything else as it is.
std::string quotedDebugText(std::string_view text);

}  // namespace tandrel
