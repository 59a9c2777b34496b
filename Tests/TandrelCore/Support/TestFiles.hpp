#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace tandrel::testing {

// Writes `content` to `file`, creating its folders.
void writeTextFile(const std::filesystem::path& file, const std::string& content);
std::string readTextFile(const std::filesystem::path& file);
// The permission bits of an entry, not following a final link.
unsigned permissionBits(const std::filesystem::path& path);
// The names in a folder.
std::set<std::string> directoryNames(const std::filesystem::path& directory);

}  // namespace tandrel::testing
