#pragma once

#include <string_view>

namespace tandrel {

// Why a recorded meeting is over.
enum class MeetingAutoStopEndSignal { sourceAppQuit, sourceReleasedMedia, meetingTabClosed };

// The fixed phrase, e.g. "source released mic/camera".
std::string_view description(MeetingAutoStopEndSignal signal);

// The case name, as detection traces store it.
std::string_view traceToken(MeetingAutoStopEndSignal signal);

}  // namespace tandrel
