#include "Platform/XDG/DesktopEntryExec.hpp"

#include <cstdio>

namespace tandrel::platform {

namespace {

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// The path for a message: each control character as \xNN, so that the message stays one line.
std::string printable(const std::string& path) {
    std::string text;
    for (const char c : path) {
        if (isControl(c)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            text += escaped;
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace

DesktopEntryError::DesktopEntryError(const std::string& description) : Error(kDomain, 1, description) {}

std::string desktopEntryExecValue(const std::filesystem::path& program) {
    const std::string path = program.string();
    std::string value = "\"";
    for (const char c : path) {
        if (isControl(c)) {
            throw DesktopEntryError("The program path \"" + printable(path) +
                                    "\" holds a control character, which a desktop entry cannot start; move the "
                                    "program to a folder whose path has none.");
        }
        if (c == '"' || c == '`' || c == '$') {
            value += "\\\\";  // the quoting backslash, itself escaped for the string value
        } else if (c == '\\') {
            value += "\\\\\\";
        } else if (c == '%') {
            value += '%';
        }
        value += c;
    }
    return value + "\"";
}

}  // namespace tandrel::platform
