#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tandrel::platform {

// The name of the program that process `pid` runs (the file name of its executable, else the
// kernel's command name); none when the process is gone or another user's.
std::optional<std::string> processProgramName(pid_t pid, const std::filesystem::path& procRoot = "/proc");

// The Flatpak application id of a sandboxed process (from its sandbox's info file); none otherwise.
std::optional<std::string> processFlatpakID(pid_t pid, const std::filesystem::path& procRoot = "/proc");

}  // namespace tandrel::platform
