#pragma once

#include <filesystem>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel::platform {

// A program path that no desktop entry can name: it holds a control character (a newline would
// end the Exec line and start a key of its own).
class DesktopEntryError : public Error {
public:
    static constexpr const char* kDomain = "DesktopEntryError";
    explicit DesktopEntryError(const std::string& description);
};

// The value of an Exec key that starts `program` with no arguments, by the Desktop Entry rules:
// the path is one double-quoted argument in which ", `, $ and \ take a quoting backslash; then the
// value's own string escaping doubles every backslash; a literal % is written %% so that it is not
// read as a field code. Throws DesktopEntryError for a path with a control character.
std::string desktopEntryExecValue(const std::filesystem::path& program);

}  // namespace tandrel::platform
