#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/Configuration/MeetingMode.hpp"

namespace tandrel {

// Decides which meeting mode, if any, applies to a meeting being started. Pure; any thread.
namespace MeetingModeMatcher {

// What is known of the meeting as its recording starts.
struct Context {
    std::string title;
    std::optional<std::string> meetingURL;   // as detection normalised it
    std::optional<std::string> appBundleID;  // the application the meeting was detected in
};

// Whether one of the mode's rules (title keyword, link keyword, application) matches; a mode
// without rules never matches. Ignores `isEnabled`.
bool matches(const MeetingMode& mode, const Context& context);

// The enabled matching mode with the highest priority, then the most rules, then the first in
// the list; none when no enabled mode matches.
std::optional<MeetingMode> match(const std::vector<MeetingMode>& modes, const Context& context);

}  // namespace MeetingModeMatcher

}  // namespace tandrel
