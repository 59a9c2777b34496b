#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::platform {

// The program that opens the desktop's sound settings, with its arguments.
struct SoundSettingsProgram {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// The sound settings of the current desktop (XDG_CURRENT_DESKTOP: GNOME's or KDE's panel), else a
// desktop-neutral volume control, found on `searchPath`; none when no such program is installed.
std::optional<SoundSettingsProgram> findSoundSettings(const std::string& currentDesktops, const std::string& searchPath);
// The same for this process's environment.
std::optional<SoundSettingsProgram> findSoundSettings();

// Starts it on its own; throws SystemError when it cannot be started.
void openSoundSettings(const SoundSettingsProgram& settings);

}  // namespace tandrel::platform
