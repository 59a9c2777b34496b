#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TandrelApp/Configuration/AppConfig.hpp"

namespace tandrel {

// The setting changes that services make as part of their own work, each the change of one write
// of the settings write path; it sets the keys named and nothing else. Plain functions; any thread.
namespace ControllerSettingChanges {

// Calendar text unlocked the countdown mode.
void unlockLanternClock(AppConfig& config);
// The countdown mode locked again, with its first preset clip.
void resetLanternClock(AppConfig& config);
// A computer-use command came without consent: the planner and its shortcut go off, the consent
// stays as it is.
void switchComputerUseOffForMissingConsent(AppConfig& config);
// A voice-notes setup whose permissions are all granted becomes a dictation setup.
void reclassifyVoiceNotesAsDictation(AppConfig& config);
// Contact enrichment on only when the contacts authorisation allows it (`authorized` or `limited`).
void setCalendarContactEnrichment(AppConfig& config, bool enabled);

// The key that hides one upcoming event: its identifier, "|", and its start in whole seconds
// since 1970.
std::string hiddenCalendarEventKey(const std::string& eventIdentifier, double startSecondsSince1970);
// The hidden keys that still name an upcoming event, sorted; none when every key still does, so
// that a refresh that finds nothing to drop writes nothing.
std::optional<std::vector<std::string>> prunedHiddenCalendarEventIDs(
    const std::set<std::string>& hidden, const std::vector<std::pair<std::string, double>>& upcomingEvents);

}  // namespace ControllerSettingChanges

}  // namespace tandrel
