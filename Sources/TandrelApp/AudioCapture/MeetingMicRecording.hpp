#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Concurrency/Error.hpp"
#include "TandrelApp/AudioCapture/ActiveMeetingMediaFileProviding.hpp"
#include "TandrelApp/AudioCapture/MeetingMicRouteDiagnosticsSnapshot.hpp"

namespace tandrel {

// Which capture path recorded a meeting's microphone; stored by raw value.
enum class MeetingMicRecorderKind { systemDefaultStreaming, appScopedAudioQueue };
std::string_view rawValue(MeetingMicRecorderKind kind);
std::optional<MeetingMicRecorderKind> meetingMicRecorderKindFromRawValue(std::string_view text);

// The recorder facts stored with a meeting. JSON: optional members only when present; an unknown
// recorderKind fails the decode (nlohmann::json exceptions).
struct MeetingMicRecorderDiagnosticsSnapshot {
    MeetingMicRecorderKind recorderKind = MeetingMicRecorderKind::systemDefaultStreaming;
    std::optional<std::uint32_t> preferredInputDeviceID;
    std::optional<MeetingMicRouteDiagnosticsSnapshot> route;
    bool operator==(const MeetingMicRecorderDiagnosticsSnapshot&) const = default;
};
void to_json(nlohmann::json& json, const MeetingMicRecorderDiagnosticsSnapshot& snapshot);
void from_json(const nlohmann::json& json, MeetingMicRecorderDiagnosticsSnapshot& snapshot);

// What a meeting session needs of its microphone recorder: 16-bit sample blocks, failures, the
// lifecycle and the diagnostics. Owners set the callbacks before prepare().
class MeetingMicRecording : public ActiveMeetingMediaFileProviding {
public:
    using SamplesCallback = std::function<void(const std::vector<std::int16_t>&)>;
    using FailureCallback = std::function<void(const Error&)>;

    virtual void setPreferredInputDeviceID(std::optional<std::uint32_t> id) = 0;
    virtual std::optional<std::uint32_t> preferredInputDeviceID() const = 0;
    virtual void setOnRawPCMSamples(SamplesCallback callback) = 0;
    virtual void setOnRecordingFailed(FailureCallback callback) = 0;
    virtual void prepare() = 0;
    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual std::optional<std::filesystem::path> stop() = 0;
    virtual void cancel() = 0;
    virtual float currentPower() const = 0;
    virtual MeetingMicRecorderDiagnosticsSnapshot diagnosticsSnapshot() const = 0;
};

}  // namespace tandrel
