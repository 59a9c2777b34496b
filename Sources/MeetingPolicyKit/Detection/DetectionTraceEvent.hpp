#pragma once

#include "MeetingPolicyKit/Detection/DetectionTraceSnapshot.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSignalContext.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tandrel {

class DetectionJSONObject;

// One detection evaluation in a trace.
struct DetectionTraceEvent {
    // The recording state around the meeting prompt, as the prompt state machine takes it.
    struct RecordingState {
        bool detectionEnabled;
        bool isRecording;
        bool isStartingRecording;
        bool isCalendarNotificationVisible;

        // Detection enabled, nothing else: what a missing, null or empty object reads as.
        static RecordingState defaults();

        friend bool operator==(const RecordingState&, const RecordingState&) = default;
        static RecordingState fromJSON(const DetectionJSONObject& object);
    };

    // What a replay expects of the evaluation; every member is independent and optional. The
    // three texts are kept as read, not checked against their token sets.
    struct Expectation {
        std::optional<bool> hasCandidate;
        std::optional<std::string> candidateID;
        std::optional<std::set<MeetingCandidate::Evidence>> evidence;
        std::optional<std::string> autoStopVerdict;  // a verdict trace token
        std::optional<std::string> promptAction;     // a prompt action token
        std::optional<std::string> promptReason;     // a prompt reason token

        friend bool operator==(const Expectation&, const Expectation&) = default;
        static Expectation fromJSON(const DetectionJSONObject& object);
    };

    double offsetSeconds;  // from the trace's base time
    DetectionTraceSnapshot snapshot;
    std::optional<MeetingAutoStopSignalContext> autoStopContext;
    RecordingState recordingState;
    // Policy operations a replay applies with this event.
    bool armAutoStopFromCandidate;
    bool markRecordingStarted;
    bool markUserDismissed;
    bool markAutoDismissed;
    std::optional<Expectation> expect;

    friend bool operator==(const DetectionTraceEvent&, const DetectionTraceEvent&) = default;
    static DetectionTraceEvent fromJSON(const DetectionJSONObject& object);
};

void to_json(nlohmann::json& json, const DetectionTraceEvent::RecordingState& state);
void to_json(nlohmann::json& json, const DetectionTraceEvent::Expectation& expectation);
// Throws DetectionRecordEncodingError when `offsetSeconds` is not finite.
void to_json(nlohmann::json& json, const DetectionTraceEvent& event);

// The event as one line of a trace file: compact JSON and a line feed.
std::string detectionTraceLine(const DetectionTraceEvent& event);

}  // namespace tandrel
