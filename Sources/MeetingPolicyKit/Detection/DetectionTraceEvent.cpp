#include "MeetingPolicyKit/Detection/DetectionTraceEvent.hpp"

#include "MeetingPolicyKit/Detection/DetectionJSONEncoding.hpp"
#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"

namespace tandrel {

namespace {

template <typename Value>
void setIfPresent(nlohmann::json& json, const char* key, const std::optional<Value>& value) {
    if (value) {
        json[key] = *value;
    }
}

}  // namespace

DetectionTraceEvent::RecordingState DetectionTraceEvent::RecordingState::defaults() {
    return RecordingState{
        .detectionEnabled = true,
        .isRecording = false,
        .isStartingRecording = false,
        .isCalendarNotificationVisible = false,
    };
}

DetectionTraceEvent::RecordingState DetectionTraceEvent::RecordingState::fromJSON(const DetectionJSONObject& object) {
    const auto fallback = defaults();
    return RecordingState{
        .detectionEnabled = object.valueOr("detectionEnabled", fallback.detectionEnabled),
        .isRecording = object.valueOr("isRecording", fallback.isRecording),
        .isStartingRecording = object.valueOr("isStartingRecording", fallback.isStartingRecording),
        .isCalendarNotificationVisible =
            object.valueOr("isCalendarNotificationVisible", fallback.isCalendarNotificationVisible),
    };
}

DetectionTraceEvent::Expectation DetectionTraceEvent::Expectation::fromJSON(const DetectionJSONObject& object) {
    return Expectation{
        .hasCandidate = object.optional<bool>("hasCandidate"),
        .candidateID = object.optional<std::string>("candidateID"),
        .evidence = object.optional<std::set<MeetingCandidate::Evidence>>("evidence"),
        .autoStopVerdict = object.optional<std::string>("autoStopVerdict"),
        .promptAction = object.optional<std::string>("promptAction"),
        .promptReason = object.optional<std::string>("promptReason"),
    };
}

DetectionTraceEvent DetectionTraceEvent::fromJSON(const DetectionJSONObject& object) {
    return DetectionTraceEvent{
        .offsetSeconds = object.required<double>("offsetSeconds"),
        .snapshot = object.required<DetectionTraceSnapshot>("snapshot"),
        .autoStopContext = object.optional<MeetingAutoStopSignalContext>("autoStopContext"),
        .recordingState = object.valueOr("recordingState", RecordingState::defaults()),
        .armAutoStopFromCandidate = object.valueOr("armAutoStopFromCandidate", false),
        .markRecordingStarted = object.valueOr("markRecordingStarted", false),
        .markUserDismissed = object.valueOr("markUserDismissed", false),
        .markAutoDismissed = object.valueOr("markAutoDismissed", false),
        .expect = object.optional<Expectation>("expect"),
    };
}

void to_json(nlohmann::json& json, const DetectionTraceEvent::RecordingState& state) {
    json = nlohmann::json{
        {"detectionEnabled", state.detectionEnabled},
        {"isRecording", state.isRecording},
        {"isStartingRecording", state.isStartingRecording},
        {"isCalendarNotificationVisible", state.isCalendarNotificationVisible},
    };
}

void to_json(nlohmann::json& json, const DetectionTraceEvent::Expectation& expectation) {
    json = nlohmann::json::object();
    setIfPresent(json, "hasCandidate", expectation.hasCandidate);
    setIfPresent(json, "candidateID", expectation.candidateID);
    if (expectation.evidence) {
        json["evidence"] = rawValueArray(*expectation.evidence);
    }
    setIfPresent(json, "autoStopVerdict", expectation.autoStopVerdict);
    setIfPresent(json, "promptAction", expectation.promptAction);
    setIfPresent(json, "promptReason", expectation.promptReason);
}

void to_json(nlohmann::json& json, const DetectionTraceEvent& event) {
    json = nlohmann::json{
        {"offsetSeconds", finiteJSONNumber(event.offsetSeconds, "offsetSeconds")},
        {"snapshot", event.snapshot},
        {"recordingState", event.recordingState},
        {"armAutoStopFromCandidate", event.armAutoStopFromCandidate},
        {"markRecordingStarted", event.markRecordingStarted},
        {"markUserDismissed", event.markUserDismissed},
        {"markAutoDismissed", event.markAutoDismissed},
    };
    setIfPresent(json, "autoStopContext", event.autoStopContext);
    setIfPresent(json, "expect", event.expect);
}

std::string detectionTraceLine(const DetectionTraceEvent& event) {
    return compactDetectionJSONText(nlohmann::json(event)) + "\n";
}

}  // namespace tandrel
