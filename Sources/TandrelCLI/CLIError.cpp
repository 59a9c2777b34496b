#include "TandrelCLI/CLIError.hpp"

#include <cstdio>
#include <utility>

namespace tandrel {

namespace {

std::string describe(CLIError::Kind kind, const std::string& message, const std::optional<std::string>& fix) {
    std::string text(caseName(kind));
    text += '(';
    text += quotedDebugText(message);
    text += ", fix: ";
    text += fix ? "Optional(" + quotedDebugText(*fix) + ")" : "nil";
    text += ')';
    return text;
}

}  // namespace

CLIError::CLIError(Kind kind, std::string message, std::optional<std::string> fix)
    : Error(kDomain, static_cast<std::int64_t>(kind), describe(kind, message, fix)),
      kind_(kind),
      message_(std::move(message)),
      fix_(std::move(fix)) {}

CLIError CLIError::invalidInput(std::string message, std::optional<std::string> fix) {
    return CLIError(Kind::invalidInput, std::move(message), std::move(fix));
}

CLIError CLIError::notFound(std::string message, std::optional<std::string> fix) {
    return CLIError(Kind::notFound, std::move(message), std::move(fix));
}

CLIError CLIError::databaseUnavailable(std::string message, std::optional<std::string> fix) {
    return CLIError(Kind::databaseUnavailable, std::move(message), std::move(fix));
}

CLIError CLIError::databaseError(std::string message, std::optional<std::string> fix) {
    return CLIError(Kind::databaseError, std::move(message), std::move(fix));
}

std::string_view caseName(CLIError::Kind kind) {
    switch (kind) {
        case CLIError::Kind::invalidInput: return "invalidInput";
        case CLIError::Kind::notFound: return "notFound";
        case CLIError::Kind::databaseUnavailable: return "databaseUnavailable";
        case CLIError::Kind::databaseError: return "databaseError";
    }
    return "invalidInput";
}

std::string quotedDebugText(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\0': out += "\\0"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u{%02x}", static_cast<unsigned>(byte));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace tandrel
