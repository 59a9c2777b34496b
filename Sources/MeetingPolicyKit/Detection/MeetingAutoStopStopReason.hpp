#pragma once

#include "MeetingPolicyKit/Detection/MeetingAutoStopEndSignal.hpp"

#include <variant>

namespace tandrel {

// Why auto-stop ends a recording.
struct MeetingAutoStopStopReason {
    // The fast stop: an end signal was confirmed.
    struct ConfirmedEnd {
        MeetingAutoStopEndSignal signal;
        friend bool operator==(const ConfirmedEnd&, const ConfirmedEnd&) = default;
    };
    // The slow stop: the meeting stayed away for the grace period.
    struct SustainedAbsence {
        friend bool operator==(const SustainedAbsence&, const SustainedAbsence&) = default;
    };

    std::variant<ConfirmedEnd, SustainedAbsence> value;

    static MeetingAutoStopStopReason confirmedEnd(MeetingAutoStopEndSignal signal) { return {ConfirmedEnd{signal}}; }
    static MeetingAutoStopStopReason sustainedAbsence() { return {SustainedAbsence{}}; }

    friend bool operator==(const MeetingAutoStopStopReason&, const MeetingAutoStopStopReason&) = default;
};

}  // namespace tandrel
