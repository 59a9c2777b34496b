#include "MeetingPolicyKit/Detection/MeetingAutoStopEndSignal.hpp"

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

namespace {

using Signal = MeetingAutoStopEndSignal;

constexpr RawValueTable<Signal, 3> descriptions{{
    {Signal::sourceAppQuit, "source app quit"},
    {Signal::sourceReleasedMedia, "source released mic/camera"},
    {Signal::meetingTabClosed, "meeting tab closed"},
}};

constexpr RawValueTable<Signal, 3> traceTokens{{
    {Signal::sourceAppQuit, "sourceAppQuit"},
    {Signal::sourceReleasedMedia, "sourceReleasedMedia"},
    {Signal::meetingTabClosed, "meetingTabClosed"},
}};

}  // namespace

std::string_view description(Signal signal) { return rawValueIn(descriptions, signal); }

std::string_view traceToken(Signal signal) { return rawValueIn(traceTokens, signal); }

}  // namespace tandrel
