#include "TandrelApp/AudioCapture/StreamingMicRecorder.hpp"

#include <algorithm>

#include "TandrelApp/AudioCapture/AudioQueueInputRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"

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

void StreamingMicRecorder::relayEngineEvent(std::string_view event) {
    if (event == "audio_queue_prepare_reused") {
        emit("app_scoped_prepare_reused");
    } else if (event == "audio_queue_prepare_begin") {
        emit("app_scoped_prepare_begin");
    } else if (event == "audio_queue_preferred_input_default_route" || event == "audio_queue_set_current_device_end") {
        emit("app_scoped_preferred_input_applied");
    } else if (event == "audio_queue_prepare_end") {
        emit("app_scoped_prepare_end");
    } else if (event == "audio_queue_start_begin") {
        emit("app_scoped_engine_start_begin");
    } else if (event == "audio_queue_start_end") {
        emit("app_scoped_engine_start_end");
    }
}

// The owner's settings reach the capture when it is prepared or started; the owner sets them
// only while nothing runs.
void StreamingMicRecorder::passSettings() {
    engine_->preferredInputDeviceID = preferredInputDeviceID;
    engine_->onRecordingFailed = onRecordingFailed;
    engine_->onLatencyEvent = [this](std::string_view event, Date) { relayEngineEvent(event); };
    if (onPCMSamples) {
        engine_->onAudioBuffer = [pcm = onPCMSamples, audio = onAudioBuffer](const std::vector<float>& samples) {
            std::vector<std::int16_t> values(samples.size());
            std::transform(samples.begin(), samples.end(), values.begin(), WavWriter::pcmValue);
            pcm(values);
            if (audio) {
                audio(samples);
            }
        };
    } else {
        engine_->onAudioBuffer = onAudioBuffer;
    }
}

void StreamingMicRecorder::prepare() {
    passSettings();
    engine_->prepare();
}

void StreamingMicRecorder::start() {
    passSettings();
    engine_->start();
}

std::optional<std::filesystem::path> StreamingMicRecorder::stop() {
    emit("app_scoped_stop_begin");
    std::optional<std::filesystem::path> file = engine_->stop();
    emit("app_scoped_stop_end");
    return file;
}

void StreamingMicRecorder::cancel() {
    engine_->cancel();
    onAudioBuffer = nullptr;
    onPCMSamples = nullptr;
    onRecordingFailed = nullptr;
    engine_->onAudioBuffer = nullptr;
    engine_->onRecordingFailed = nullptr;
    emit("app_scoped_cancelled");
}

void StreamingMicRecorder::pause() { engine_->pause(); }

void StreamingMicRecorder::resume() { engine_->resume(); }

float StreamingMicRecorder::currentPower() const { return engine_->currentPower(); }

std::optional<std::filesystem::path> StreamingMicRecorder::activeMeetingMediaFileURL() const {
    return engine_->activeMeetingMediaFileURL();
}

}  // namespace tandrel
