#pragma once

#include <string>

namespace tandrel {

// The short duration of meeting rows and the meeting header: "45s", "3m", "3m 7s", "1h 5m".
struct MeetingDurationFormat {
    // Rounds to whole seconds (halves away from zero); a negative duration reads "0s". Callers
    // pass finite durations; others read "0s".
    static std::string shortText(double seconds);
};

}  // namespace tandrel
