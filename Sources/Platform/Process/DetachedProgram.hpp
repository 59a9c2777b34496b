#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::platform {

// The first executable file named `program` in the folders of `searchPath` (a PATH value, colon
// separated; empty entries are skipped); none when there is none.
std::optional<std::filesystem::path> findProgramOnPath(const std::string& program, const std::string& searchPath);

// Starts `program` with `arguments` (posix_spawn, never a shell) and leaves it running on its
// own; its end is collected so that it leaves no zombie. Throws SystemError naming the program
// when it cannot be started.
void launchDetachedProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace tandrel::platform
