#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tandrel {

// The names in a folder, hidden ones included, without "." and "..", in the order the file
// system returns them. The folder is opened without following a final symbolic link; a failure
// is a SystemError. Any thread.
std::vector<std::string> directoryEntryNames(const std::filesystem::path& directory);

}  // namespace tandrel
