#pragma once

#include <filesystem>
#include <string>

namespace tandrel::platform {

inline constexpr const char* fileManagerService = "org.freedesktop.FileManager1";
inline constexpr const char* fileManagerPath = "/org/freedesktop/FileManager1";

// The file URI of an absolute path: "file://" and the path with every byte other than the
// unreserved characters and "/" percent-encoded.
std::string fileURI(const std::filesystem::path& path);

// Shows `file` selected in the desktop's file manager (ShowItems of org.freedesktop.FileManager1
// on the session bus). When no file manager answers there, its folder is opened with xdg-open
// instead. Throws SystemError when neither could be asked.
void revealInFileManager(const std::filesystem::path& file);

}  // namespace tandrel::platform
