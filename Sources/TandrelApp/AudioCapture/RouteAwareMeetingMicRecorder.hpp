#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/AudioCapture/MeetingMicRecording.hpp"
#include "TandrelApp/AudioCapture/StreamingDictationRecording.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactCategory.hpp"

namespace tandrel {

class TemporaryArtifactManager;

// Turns a streaming dictation recorder into a meeting microphone: float buffers become 16-bit
// blocks (full scale is +-32767), dropped while paused.
class StreamingMeetingMicRecorderAdapter : public MeetingMicRecording {
public:
    StreamingMeetingMicRecorderAdapter(std::unique_ptr<StreamingDictationRecording> recorder, MeetingMicRecorderKind kind);
    ~StreamingMeetingMicRecorderAdapter() override;  // cancels the inner recorder, which calls back into this

    void setPreferredInputDeviceID(std::optional<std::uint32_t> id) override { recorder_->preferredInputDeviceID = id; }
    std::optional<std::uint32_t> preferredInputDeviceID() const override { return recorder_->preferredInputDeviceID; }
    void setOnRawPCMSamples(SamplesCallback callback) override;
    void setOnRecordingFailed(FailureCallback callback) override { recorder_->onRecordingFailed = std::move(callback); }
    void prepare() override { recorder_->prepare(); }
    void start() override;
    void pause() override;
    void resume() override;
    std::optional<std::filesystem::path> stop() override { return recorder_->stop(); }
    void cancel() override { recorder_->cancel(); }
    float currentPower() const override { return recorder_->currentPower(); }
    MeetingMicRecorderDiagnosticsSnapshot diagnosticsSnapshot() const override;
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override;

private:
    void deliver(const std::vector<float>& samples);

    std::unique_ptr<StreamingDictationRecording> recorder_;
    MeetingMicRecorderKind kind_;
    mutable std::mutex lock_;  // guards the two fields below
    SamplesCallback onRawPCMSamples_;
    bool isPaused_ = false;
};

// A meeting's microphone: two complete capture paths, the system default input and an input the
// application chose, and at every prepare() and start() the one that runs: a preferred device
// set means the chosen-input path, none the default path. A change of path cancels the old one
// first. Samples and failures of the inactive path never reach the owner. The lifecycle
// operations run one at a time on the lifecycle queue; never call them from that queue.
class RouteAwareMeetingMicRecorder : public MeetingMicRecording, public std::enable_shared_from_this<RouteAwareMeetingMicRecorder> {
public:
    using RouteSnapshotProvider = std::function<std::optional<MeetingMicRouteDiagnosticsSnapshot>()>;

    static std::shared_ptr<RouteAwareMeetingMicRecorder> make(std::unique_ptr<MeetingMicRecording> systemDefaultRecorder,
                                                              std::unique_ptr<MeetingMicRecording> appScopedRecorder,
                                                              RouteSnapshotProvider routeSnapshotProvider,
                                                              std::shared_ptr<SerialQueue> lifecycleQueue);
    // Both paths record through the sound server: the default source (followed when it
    // changes) into "rawMicrophone", the chosen source into "appScopedMicrophone" (falling back
    // to a StreamingMicRecorder when its recorder cannot prepare or start).
    static std::shared_ptr<RouteAwareMeetingMicRecorder> make(TemporaryArtifactManager& temporaryArtifacts,
                                                              RouteSnapshotProvider routeSnapshotProvider,
                                                              std::shared_ptr<SerialQueue> lifecycleQueue);

    void setPreferredInputDeviceID(std::optional<std::uint32_t> id) override;
    std::optional<std::uint32_t> preferredInputDeviceID() const override;
    void setOnRawPCMSamples(SamplesCallback callback) override;
    void setOnRecordingFailed(FailureCallback callback) override;
    void prepare() override;
    void start() override;
    void pause() override;
    void resume() override;
    std::optional<std::filesystem::path> stop() override;
    void cancel() override;
    float currentPower() const override;
    MeetingMicRecorderDiagnosticsSnapshot diagnosticsSnapshot() const override;
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override;

private:
    enum class ActiveRecorderKind { systemDefault, appScoped };
    RouteAwareMeetingMicRecorder(std::unique_ptr<MeetingMicRecording> systemDefaultRecorder,
                                 std::unique_ptr<MeetingMicRecording> appScopedRecorder,
                                 RouteSnapshotProvider routeSnapshotProvider, std::shared_ptr<SerialQueue> lifecycleQueue);
    void wireCallbacks();
    MeetingMicRecording& path(ActiveRecorderKind kind) const;
    MeetingMicRecording& selectPath();
    MeetingMicRecording& activePath() const;

    std::unique_ptr<MeetingMicRecording> systemDefaultRecorder_;
    std::unique_ptr<MeetingMicRecording> appScopedRecorder_;
    RouteSnapshotProvider routeSnapshotProvider_;
    std::shared_ptr<SerialQueue> lifecycleQueue_;
    mutable std::recursive_mutex lock_;  // guards the stored device and the active kind; the owner's callbacks too
    std::optional<std::uint32_t> preferredInputDeviceIDStorage_;
    ActiveRecorderKind activeRecorderKindStorage_ = ActiveRecorderKind::systemDefault;
    SamplesCallback onRawPCMSamples_;
    FailureCallback onRecordingFailed_;
};

}  // namespace tandrel
