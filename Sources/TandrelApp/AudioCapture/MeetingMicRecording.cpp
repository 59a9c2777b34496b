#include "TandrelApp/AudioCapture/MeetingMicRecording.hpp"

namespace tandrel {

std::string_view rawValue(MeetingMicRecorderKind kind) {
    return kind == MeetingMicRecorderKind::appScopedAudioQueue ? "appScopedAudioQueue" : "systemDefaultStreaming";
}

std::optional<MeetingMicRecorderKind> meetingMicRecorderKindFromRawValue(std::string_view text) {
    if (text == "appScopedAudioQueue") {
        return MeetingMicRecorderKind::appScopedAudioQueue;
    }
    if (text == "systemDefaultStreaming") {
        return MeetingMicRecorderKind::systemDefaultStreaming;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const MeetingMicRecorderDiagnosticsSnapshot& snapshot) {
    json = nlohmann::json::object();
    json["recorderKind"] = std::string(rawValue(snapshot.recorderKind));
    if (snapshot.preferredInputDeviceID) {
        json["preferredInputDeviceID"] = *snapshot.preferredInputDeviceID;
    }
    if (snapshot.route) {
        json["route"] = *snapshot.route;
    }
}

void from_json(const nlohmann::json& json, MeetingMicRecorderDiagnosticsSnapshot& snapshot) {
    const nlohmann::json& kind = json.at("recorderKind");
    const std::optional<MeetingMicRecorderKind> decoded = meetingMicRecorderKindFromRawValue(kind.get<std::string>());
    if (!decoded) {
        throw nlohmann::json::other_error::create(501, "unknown meeting microphone recorder kind", &kind);
    }
    snapshot = MeetingMicRecorderDiagnosticsSnapshot{};
    snapshot.recorderKind = *decoded;
    if (const auto found = json.find("preferredInputDeviceID"); found != json.end()) {
        snapshot.preferredInputDeviceID = found->get<std::uint32_t>();
    }
    if (const auto found = json.find("route"); found != json.end()) {
        snapshot.route = found->get<MeetingMicRouteDiagnosticsSnapshot>();
    }
}

}  // namespace tandrel
