#include "Platform/Desktop/SoundSettings.hpp"

#include <array>
#include <sstream>

#include "Platform/Process/DetachedProgram.hpp"
#include "Platform/System/ProcessEnvironment.hpp"

namespace tandrel::platform {

namespace {

struct Candidate {
    // The desktop whose own panel this is; empty for a volume control that works anywhere.
    const char* desktop;
    const char* program;
    std::vector<std::string> arguments;
};

const std::array<Candidate, 6>& candidates()
{
    static const std::array<Candidate, 6> known{{
        {"GNOME", "gnome-control-center", {"sound"}},
        {"Unity", "gnome-control-center", {"sound"}},
        {"KDE", "systemsettings", {"kcm_pulseaudio"}},
        {"", "pavucontrol", {}},
        {"", "pavucontrol-qt", {}},
        {"", "pwvucontrol", {}},
    }};
    return known;
}

bool namesDesktop(const std::string& currentDesktops, const std::string& desktop)
{
    std::istringstream names(currentDesktops);
    std::string name;
    while (std::getline(names, name, ':')) {
        if (name == desktop) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<SoundSettingsProgram> findSoundSettings(const std::string& currentDesktops, const std::string& searchPath)
{
    // The desktop's own panel first, then a neutral volume control.
    for (const bool ownPanel : {true, false}) {
        for (const Candidate& candidate : candidates()) {
            const std::string desktop = candidate.desktop;
            if (ownPanel ? desktop.empty() || !namesDesktop(currentDesktops, desktop) : !desktop.empty()) {
                continue;
            }
            if (const auto program = findProgramOnPath(candidate.program, searchPath)) {
                return SoundSettingsProgram{*program, candidate.arguments};
            }
        }
    }
    return std::nullopt;
}

std::optional<SoundSettingsProgram> findSoundSettings()
{
    return findSoundSettings(environmentValue("XDG_CURRENT_DESKTOP").value_or(""), environmentValue("PATH").value_or(""));
}

void openSoundSettings(const SoundSettingsProgram& settings) { launchDetachedProgram(settings.program, settings.arguments); }

}  // namespace tandrel::platform
