#include "TandrelApp/AudioCapture/StreamingMicRecorder.hpp"

#include "TandrelApp/AudioCapture/AudioQueueInputRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"

namespace tandrel {

StreamingMicRecorder::StreamingMicRecorder(TemporaryArtifactManager& temporaryArtifacts, TemporaryArtifactCategory category)
    : engine_(std::make_unique<AudioQueueInputRecorder>(
          [&temporaryArtifacts, category] { return temporaryArtifacts.makeArtifactURL(category, "wav"); }, true)) {}

StreamingMicRecorder::~StreamingMicRecorder() { engine_->cancel(); }

void StreamingMicRecorder::emit(std::string_view event) {
    if (onLatencyEvent) {
        onLatencyEvent(event, currentSystemDate());
    }
}

// The owner's settings reach the capture when it is prepared or started; the owner sets them
// only while nothing runs.
void StreamingMicRecorder::passSettings() {
    engine_->preferredInputDeviceID = preferredInputDeviceID;
    engine_->onAudioBuffer = onAudioBuffer;
    engine_->onRecordingFailed = onRecordingFailed;
}

void StreamingMicRecorder::prepare() {
    passSettings();
    emit("app_scoped_prepare_begin");
    engine_->prepare();
    emit("app_scoped_prepare_end");
}

void StreamingMicRecorder::start() {
    passSettings();
    emit("app_scoped_engine_start_begin");
    engine_->start();
    emit("app_scoped_engine_start_end");
}

std::optional<std::filesystem::path> StreamingMicRecorder::stop() {
    emit("app_scoped_stop_begin");
    std::optional<std::filesystem::path> file = engine_->stop();
    emit("app_scoped_stop_end");
    return file;
}

void StreamingMicRecorder::cancel() {
    engine_->cancel();
    emit("app_scoped_cancelled");
}

void StreamingMicRecorder::pause() { engine_->pause(); }

void StreamingMicRecorder::resume() { engine_->resume(); }

float StreamingMicRecorder::currentPower() const { return engine_->currentPower(); }

std::optional<std::filesystem::path> StreamingMicRecorder::activeMeetingMediaFileURL() const {
    return engine_->activeMeetingMediaFileURL();
}

}  // namespace tandrel
