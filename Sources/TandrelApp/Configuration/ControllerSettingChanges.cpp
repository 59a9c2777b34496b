#include "TandrelApp/Configuration/ControllerSettingChanges.hpp"

#include <cmath>
#include <cstdint>

namespace tandrel::ControllerSettingChanges {

void unlockLanternClock(AppConfig& config) { config.lanternClockUnlocked = true; }

void resetLanternClock(AppConfig& config)
{
    config.lanternClockUnlocked = false;
    config.lanternClockAudioClip = "bbc_world_news";
    config.lanternClockCustomAudioPath.reset();
}

void switchComputerUseOffForMissingConsent(AppConfig& config)
{
    config.enableComputerUsePlanner = false;
    config.enableComputerUseHotkey = false;
}

void reclassifyVoiceNotesAsDictation(AppConfig& config) { config.onboardingUseCase = "dictation"; }

void setCalendarContactEnrichment(AppConfig& config, bool enabled) { config.calendarContactEnrichmentEnabled = enabled; }

std::string hiddenCalendarEventKey(const std::string& eventIdentifier, double startSecondsSince1970)
{
    // Whole seconds, the fraction cut off.
    return eventIdentifier + "|" + std::to_string(static_cast<std::int64_t>(std::trunc(startSecondsSince1970)));
}

std::optional<std::vector<std::string>> prunedHiddenCalendarEventIDs(
    const std::set<std::string>& hidden, const std::vector<std::pair<std::string, double>>& upcomingEvents)
{
    std::set<std::string> upcoming;
    for (const auto& [identifier, start] : upcomingEvents) {
        upcoming.insert(hiddenCalendarEventKey(identifier, start));
    }
    std::vector<std::string> kept;
    for (const std::string& key : hidden) {
        if (upcoming.contains(key)) {
            kept.push_back(key);
        }
    }
    if (kept.size() == hidden.size()) {
        return std::nullopt;
    }
    return kept;
}

}  // namespace tandrel::ControllerSettingChanges
