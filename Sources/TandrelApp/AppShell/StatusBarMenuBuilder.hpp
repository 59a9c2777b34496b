#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/AppShell/StatusBarMenuEntry.hpp"

namespace tandrel {

// The inputs of one menu rebuild, read from the controller and the state each time.
struct StatusBarMenuInputs {
    std::string displayName;
    std::string version;
    bool meetingRecordingActive = false;
    bool meetingRecordingPaused = false;
    // Texts of the recent dictations, newest first (at most ten are shown).
    std::vector<std::string> recentDictations;
    bool updatesConfigured = false;
    // Shown, disabled, in place of the check when this build cannot check for updates itself.
    std::optional<std::string> updatesUnavailableReason;
    // Shown, disabled, while the local API cannot listen on its port.
    std::optional<std::string> localAPIProblem;
};

// Builds the tray menu: open, recording items, recent dictations, settings, version, updates, quit.
std::vector<StatusBarMenuEntry> buildStatusBarMenu(const StatusBarMenuInputs& inputs);

// Whitespace runs become single spaces; longer than `limit` gives the first limit - 3
// characters, trimmed, followed by "...".
std::string truncateForMenu(const std::string& text, std::size_t limit);

// 25 → "25m", 60 → "1h", 65 → "1h 5m".
std::string formatTimeUntil(long minutes);

}  // namespace tandrel
