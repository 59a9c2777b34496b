#pragma once

#include "MeetingPolicyKit/Detection/MeetingAutoStopEndSignal.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopStopReason.hpp"

#include <string>
#include <variant>

namespace tandrel {

// The answer of one auto-stop observation.
struct MeetingAutoStopVerdict {
    // An end signal is being confirmed; `signal` is the latest one.
    struct AwaitingEndConfirmation {
        MeetingAutoStopEndSignal signal;
        friend bool operator==(const AwaitingEndConfirmation&, const AwaitingEndConfirmation&) = default;
    };
    struct Stop {
        MeetingAutoStopStopReason reason;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    struct KeepRecording {
        friend bool operator==(const KeepRecording&, const KeepRecording&) = default;
    };

    std::variant<AwaitingEndConfirmation, Stop, KeepRecording> value;

    static MeetingAutoStopVerdict awaitingEndConfirmation(MeetingAutoStopEndSignal signal) {
        return {AwaitingEndConfirmation{signal}};
    }
    static MeetingAutoStopVerdict stop(MeetingAutoStopStopReason reason) { return {Stop{reason}}; }
    static MeetingAutoStopVerdict keepRecording() { return {KeepRecording{}}; }

    // As detection traces store it: "keepRecording", "awaitingEndConfirmation:<signal>",
    // "stop:confirmedEnd:<signal>" or "stop:sustainedAbsence".
    std::string traceToken() const;

    friend bool operator==(const MeetingAutoStopVerdict&, const MeetingAutoStopVerdict&) = default;
};

}  // namespace tandrel
