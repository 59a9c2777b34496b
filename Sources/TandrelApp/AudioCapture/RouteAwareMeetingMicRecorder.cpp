#include "TandrelApp/AudioCapture/RouteAwareMeetingMicRecorder.hpp"

#include <algorithm>

#include "TandrelApp/AudioCapture/AudioQueueInputRecorder.hpp"
#include "TandrelApp/AudioCapture/FallbackStreamingDictationRecorder.hpp"
#include "TandrelApp/AudioCapture/StreamingMicRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"

namespace tandrel {

StreamingMeetingMicRecorderAdapter::StreamingMeetingMicRecorderAdapter(std::unique_ptr<StreamingDictationRecording> recorder,
                                                                       MeetingMicRecorderKind kind)
    : recorder_(std::move(recorder)), kind_(kind) {
    recorder_->onAudioBuffer = [this](const std::vector<float>& samples) { deliver(samples); };
}

StreamingMeetingMicRecorderAdapter::~StreamingMeetingMicRecorderAdapter() {
    recorder_->cancel();
    recorder_->onAudioBuffer = nullptr;
}

void StreamingMeetingMicRecorderAdapter::setOnRawPCMSamples(SamplesCallback callback) {
    std::lock_guard lock(lock_);
    onRawPCMSamples_ = std::move(callback);
}

void StreamingMeetingMicRecorderAdapter::start() {
    {
        std::lock_guard lock(lock_);
        isPaused_ = false;
    }
    recorder_->start();
}

void StreamingMeetingMicRecorderAdapter::pause() {
    {
        std::lock_guard lock(lock_);
        isPaused_ = true;
    }
    recorder_->pause();
}

void StreamingMeetingMicRecorderAdapter::resume() {
    {
        std::lock_guard lock(lock_);
        isPaused_ = false;
    }
    recorder_->resume();
}

MeetingMicRecorderDiagnosticsSnapshot StreamingMeetingMicRecorderAdapter::diagnosticsSnapshot() const {
    return {kind_, recorder_->preferredInputDeviceID, std::nullopt};
}

std::optional<std::filesystem::path> StreamingMeetingMicRecorderAdapter::activeMeetingMediaFileURL() const {
    const auto* provider = dynamic_cast<const ActiveMeetingMediaFileProviding*>(recorder_.get());
    return provider != nullptr ? provider->activeMeetingMediaFileURL() : std::nullopt;
}

// On the inner recorder's delivery thread.
void StreamingMeetingMicRecorderAdapter::deliver(const std::vector<float>& samples) {
    SamplesCallback callback;
    {
        std::lock_guard lock(lock_);
        if (isPaused_) {
            return;
        }
        callback = onRawPCMSamples_;
    }
    if (!callback) {
        return;
    }
    std::vector<std::int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), WavWriter::pcmValue);
    callback(pcm);
}

RouteAwareMeetingMicRecorder::RouteAwareMeetingMicRecorder(std::unique_ptr<MeetingMicRecording> systemDefaultRecorder,
                                                           std::unique_ptr<MeetingMicRecording> appScopedRecorder,
                                                           RouteSnapshotProvider routeSnapshotProvider,
                                                           std::shared_ptr<SerialQueue> lifecycleQueue)
    : systemDefaultRecorder_(std::move(systemDefaultRecorder)),
      appScopedRecorder_(std::move(appScopedRecorder)),
      routeSnapshotProvider_(std::move(routeSnapshotProvider)),
      lifecycleQueue_(std::move(lifecycleQueue)) {}

std::shared_ptr<RouteAwareMeetingMicRecorder> RouteAwareMeetingMicRecorder::make(
    std::unique_ptr<MeetingMicRecording> systemDefaultRecorder, std::unique_ptr<MeetingMicRecording> appScopedRecorder,
    RouteSnapshotProvider routeSnapshotProvider, std::shared_ptr<SerialQueue> lifecycleQueue) {
    std::shared_ptr<RouteAwareMeetingMicRecorder> recorder(new RouteAwareMeetingMicRecorder(
        std::move(systemDefaultRecorder), std::move(appScopedRecorder), std::move(routeSnapshotProvider),
        std::move(lifecycleQueue)));
    recorder->wireCallbacks();
    return recorder;
}

std::shared_ptr<RouteAwareMeetingMicRecorder> RouteAwareMeetingMicRecorder::make(TemporaryArtifactManager& temporaryArtifacts,
                                                                                 RouteSnapshotProvider routeSnapshotProvider,
                                                                                 std::shared_ptr<SerialQueue> lifecycleQueue) {
    return make(std::make_unique<StreamingMeetingMicRecorderAdapter>(
                    std::make_unique<AudioQueueInputRecorder>(temporaryArtifacts, TemporaryArtifactCategory::rawMicrophone),
                    MeetingMicRecorderKind::systemDefaultStreaming),
                std::make_unique<StreamingMeetingMicRecorderAdapter>(
                    std::make_unique<FallbackStreamingDictationRecorder>(
                        std::make_unique<AudioQueueInputRecorder>(temporaryArtifacts, TemporaryArtifactCategory::appScopedMicrophone),
                        std::make_unique<StreamingMicRecorder>(temporaryArtifacts, TemporaryArtifactCategory::appScopedMicrophone)),
                    MeetingMicRecorderKind::appScopedAudioQueue),
                std::move(routeSnapshotProvider), std::move(lifecycleQueue));
}

void RouteAwareMeetingMicRecorder::wireCallbacks() {
    const std::weak_ptr<RouteAwareMeetingMicRecorder> weak = weak_from_this();
    for (const ActiveRecorderKind kind : {ActiveRecorderKind::systemDefault, ActiveRecorderKind::appScoped}) {
        // Deliveries arrive on the path's own threads; only the active path's reach the owner.
        path(kind).setOnRawPCMSamples([weak, kind](const std::vector<std::int16_t>& samples) {
            const auto recorder = weak.lock();
            if (!recorder) {
                return;
            }
            SamplesCallback callback;
            {
                std::lock_guard lock(recorder->lock_);
                if (recorder->activeRecorderKindStorage_ != kind) {
                    return;
                }
                callback = recorder->onRawPCMSamples_;
            }
            if (callback) {
                callback(samples);
            }
        });
        path(kind).setOnRecordingFailed([weak, kind](const Error& error) {
            const auto recorder = weak.lock();
            if (!recorder) {
                return;
            }
            FailureCallback callback;
            {
                std::lock_guard lock(recorder->lock_);
                if (recorder->activeRecorderKindStorage_ != kind) {
                    return;
                }
                callback = recorder->onRecordingFailed_;
            }
            if (callback) {
                callback(error);
            }
        });
    }
}

MeetingMicRecording& RouteAwareMeetingMicRecorder::path(ActiveRecorderKind kind) const {
    return kind == ActiveRecorderKind::appScoped ? *appScopedRecorder_ : *systemDefaultRecorder_;
}

MeetingMicRecording& RouteAwareMeetingMicRecorder::activePath() const {
    std::lock_guard lock(lock_);
    return path(activeRecorderKindStorage_);
}

MeetingMicRecording& RouteAwareMeetingMicRecorder::selectPath() {
    MeetingMicRecording* previous = nullptr;
    MeetingMicRecording* chosen = nullptr;
    std::optional<std::uint32_t> id;
    {
        std::lock_guard lock(lock_);
        id = preferredInputDeviceIDStorage_;
        const ActiveRecorderKind next = id ? ActiveRecorderKind::appScoped : ActiveRecorderKind::systemDefault;
        if (next != activeRecorderKindStorage_) {
            previous = &path(activeRecorderKindStorage_);
        }
        activeRecorderKindStorage_ = next;
        chosen = &path(next);
    }
    chosen->setPreferredInputDeviceID(id);
    if (previous != nullptr) {
        previous->cancel();
    }
    return *chosen;
}

void RouteAwareMeetingMicRecorder::setPreferredInputDeviceID(std::optional<std::uint32_t> id) {
    lifecycleQueue_->sync([&] {
        {
            std::lock_guard lock(lock_);
            preferredInputDeviceIDStorage_ = id;
        }
        activePath().setPreferredInputDeviceID(id);
    });
}

std::optional<std::uint32_t> RouteAwareMeetingMicRecorder::preferredInputDeviceID() const {
    std::lock_guard lock(lock_);
    return preferredInputDeviceIDStorage_;
}

void RouteAwareMeetingMicRecorder::setOnRawPCMSamples(SamplesCallback callback) {
    std::lock_guard lock(lock_);
    onRawPCMSamples_ = std::move(callback);
}

void RouteAwareMeetingMicRecorder::setOnRecordingFailed(FailureCallback callback) {
    std::lock_guard lock(lock_);
    onRecordingFailed_ = std::move(callback);
}

void RouteAwareMeetingMicRecorder::prepare() {
    lifecycleQueue_->sync([this] { selectPath().prepare(); });
}

void RouteAwareMeetingMicRecorder::start() {
    lifecycleQueue_->sync([this] { selectPath().start(); });
}

void RouteAwareMeetingMicRecorder::pause() {
    lifecycleQueue_->sync([this] { activePath().pause(); });
}

void RouteAwareMeetingMicRecorder::resume() {
    lifecycleQueue_->sync([this] { activePath().resume(); });
}

std::optional<std::filesystem::path> RouteAwareMeetingMicRecorder::stop() {
    return lifecycleQueue_->sync([this] {
        ActiveRecorderKind active;
        {
            std::lock_guard lock(lock_);
            active = activeRecorderKindStorage_;
        }
        std::optional<std::filesystem::path> file = path(active).stop();
        path(active == ActiveRecorderKind::appScoped ? ActiveRecorderKind::systemDefault : ActiveRecorderKind::appScoped)
            .cancel();
        return file;
    });
}

void RouteAwareMeetingMicRecorder::cancel() {
    lifecycleQueue_->sync([this] {
        systemDefaultRecorder_->cancel();
        appScopedRecorder_->cancel();
    });
}

float RouteAwareMeetingMicRecorder::currentPower() const { return activePath().currentPower(); }

MeetingMicRecorderDiagnosticsSnapshot RouteAwareMeetingMicRecorder::diagnosticsSnapshot() const {
    MeetingMicRecorderDiagnosticsSnapshot snapshot = activePath().diagnosticsSnapshot();
    if (!snapshot.route && routeSnapshotProvider_) {
        snapshot.route = routeSnapshotProvider_();
    }
    return snapshot;
}

std::optional<std::filesystem::path> RouteAwareMeetingMicRecorder::activeMeetingMediaFileURL() const {
    return lifecycleQueue_->sync([this] { return activePath().activeMeetingMediaFileURL(); });
}

}  // namespace tandrel
