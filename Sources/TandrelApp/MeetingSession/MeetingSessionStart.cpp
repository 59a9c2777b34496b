#include <system_error>

#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelApp/EchoCancellation/MeetingSessionDiagnostics.hpp"
#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/MeetingSessionLog.hpp"
#include "TandrelApp/MeetingSession/PCMChunkRecorder.hpp"
#include "TandrelApp/MeetingSession/StreamingVadController.hpp"
#include "TandrelApp/Privacy/MeetingContextCollectionPolicy.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactCategory.hpp"

namespace tandrel {

using MeetingChunkDiagnostics::startStage;

Task<void> MeetingSession::start() {
    const auto t0 = std::chrono::steady_clock::now();
    const SpeechProbabilityModel model = co_await transcriptionCoordinator_->waitForSpeechModel(voiceActivityWait);
    startStage("vad_manager", t0);
    const Date t1 = currentSystemDate();
    auto diagnostics = std::make_unique<MeetingSessionDiagnostics>(title_, t1);
    neuralAec_->preload();
    startStage("aec_preload", t0);
    chunkRotationQueue_.sync([&] {
        diagnostics_ = std::move(diagnostics);
        startTime_ = t1;
        chunkTimingTracker_ = {0, 0};
        systemChunkTimingTracker_ = {0, 0};
        isPaused_ = false;
        std::lock_guard guard(displayLock_);
        pausedDisplay_ = false;
    });

    std::exception_ptr failure;
    try {
        auto micRecorder = std::make_shared<PCMChunkRecorder>(temporaryArtifacts_, TemporaryArtifactCategory::meetingMicrophoneChunks);
        auto systemRecorder = std::make_shared<PCMChunkRecorder>(temporaryArtifacts_, TemporaryArtifactCategory::meetingSystemChunks);
        chunkRotationQueue_.sync([&] {
            rawMicChunkRecorder_ = std::move(micRecorder);
            systemChunkRecorder_ = std::move(systemRecorder);
        });
        configureRealtimeAudioCallbacks(model);
        meetingMicRecorder_->prepare();
        startStage("mic_prepared", t0);
        setupRetainedRecordingWriterIfNeeded();
        checkCancellation();
        systemAudioRecorder_->setOnCaptureCommitted([weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->startOwnership_->commitCapture();
            self->chunkRotationQueue_.sync([&] { self->isRecording_ = true; });
        });
        startOwnership_->beginCapture();
        systemAudioRecorder_->start();
        startStage("system_audio_started", t0);
        meetingMicRecorder_->start();
        startStage("mic_started", t0);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (startOwnership_->discardIfUncommitted()) {
            teardownFailedStart();
        }
        std::rethrow_exception(failure);
    }
    if (hasVoiceActivityControllers()) {
        Log::meeting().publicNotice("started_with_vad_driven_chunk_rotation");
    } else {
        Log::meeting().publicNotice("vad_not_available_using_max_duration_fallback_only",
                                    {LogPublicField::seconds("maximum_chunk_seconds",
                                                             static_cast<std::int64_t>(maximumChunkSecondsWithoutVoiceActivity))});
    }
    co_await startScreenContextIfAllowed();
    co_await startActiveSpeakerObserverIfEnabled();
    co_await startLiveSpeakerDiarizerIfEnabled();
}

Task<void> MeetingSession::startScreenContextIfAllowed() {
    meetingContextCaptureScope = MeetingContextCollectionPolicy::authorizedScope(config_, meetingContextCaptureScope);
    if (!meetingContextCaptureScope || !screenCaptureAccessGranted || !startScreenContextCapture || !screenCaptureAccessGranted()) {
        co_return;
    }
    co_await startScreenContextCapture(*meetingContextCaptureScope, 60.0, contextCaptureScopeProvider, screenContextUsesOCR(config_));
}

void MeetingSession::configureRealtimeAudioCallbacks(const SpeechProbabilityModel& model) {
    std::shared_ptr<StreamingVadController> mic;
    std::shared_ptr<StreamingVadController> system;
    if (model) {
        std::unique_ptr<SpeechProbabilityStream> micStream = model();
        std::unique_ptr<SpeechProbabilityStream> systemStream = model();
        if (micStream && systemStream) {
            mic = StreamingVadController::make(std::move(micStream));
            mic->onChunkBoundary = [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->chunkRotationQueue_.async([weak] {
                        if (auto session = weak.lock()) {
                            session->rotateChunkOnQueue();
                        }
                    });
                }
            };
            mic->onSpeechProbability = [weak = weak_from_this()](float probability) {
                if (probability > 0.5f) {
                    if (auto self = weak.lock()) {
                        std::lock_guard guard(self->displayLock_);
                        self->lastMicSpeech_ = currentSystemDate();
                    }
                }
            };
            system = StreamingVadController::make(std::move(systemStream));
            system->onChunkBoundary = [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->chunkRotationQueue_.async([weak] {
                        if (auto session = weak.lock()) {
                            session->rotateSystemChunkOnQueue();
                        }
                    });
                }
            };
            system->onSpeechProbability = [weak = weak_from_this()](float probability) {
                if (probability > 0.5f) {
                    if (auto self = weak.lock()) {
                        std::lock_guard guard(self->displayLock_);
                        self->lastSystemSpeech_ = currentSystemDate();
                    }
                }
            };
            mic->start();
            system->start();
        }
    }
    {
        std::lock_guard guard(vadLock_);
        vadController_ = mic;
        systemVadController_ = system;
    }
    chunkRotationQueue_.sync([this] { neuralAec_->resetForStreaming(); });
    meetingMicRecorder_->setOnRawPCMSamples([weak = weak_from_this()](const std::vector<std::int16_t>& samples) {
        if (samples.empty()) {
            return;
        }
        if (auto self = weak.lock()) {
            self->enqueueRealtimeMicSamples(samples);
        }
    });
    std::weak_ptr<SystemAudioCapturing> capture = systemAudioRecorder_;
    systemAudioRecorder_->setOnPCMSamples([weak = weak_from_this(), capture](std::span<const std::int16_t> samples) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto recorder = capture.lock();
        const std::optional<std::int64_t> end = recorder ? recorder->deliveredWavSampleIndex() : std::nullopt;
        self->enqueueRealtimeSystemSamples(std::vector<std::int16_t>(samples.begin(), samples.end()), end);
    });
}

void MeetingSession::setupRetainedRecordingWriterIfNeeded() {
    std::shared_ptr<MeetingRecordingWriter> writer;
    std::optional<std::string> error;
    if (config_.meetingRecordingSavePolicy != MeetingRecordingSavePolicy::never) {
        try {
            writer = std::make_shared<MeetingRecordingWriter>(temporaryArtifacts_);
        } catch (const std::exception& failure) {
            error = failure.what();
            Log::meeting().publicError("failed_to_prepare_retained_recording_writer");
        }
    }
    chunkRotationQueue_.sync([&] {
        retainedRecordingWriter_ = std::move(writer);
        retainedRecordingWriterError_ = std::move(error);
    });
}

MeetingSession::CaptureFiles MeetingSession::takeCaptureFilesOnQueue() {
    return {std::exchange(retainedRecordingWriter_, nullptr), std::exchange(rawMicChunkRecorder_, nullptr),
            std::exchange(systemChunkRecorder_, nullptr)};
}

void MeetingSession::CaptureFiles::cancel() const {
    if (writer) {
        writer->cancel();
    }
    if (mic) {
        mic->cancel();
    }
    if (system) {
        system->cancel();
    }
}

void MeetingSession::stopVoiceActivityControllers() {
    std::shared_ptr<StreamingVadController> mic;
    std::shared_ptr<StreamingVadController> system;
    {
        std::lock_guard guard(vadLock_);
        mic = std::exchange(vadController_, nullptr);
        system = std::exchange(systemVadController_, nullptr);
    }
    if (mic) {
        mic->stop();
    }
    if (system) {
        system->stop();
    }
}

void MeetingSession::teardownFailedStart() {
    stopVoiceActivityControllers();
    meetingMicRecorder_->setOnRawPCMSamples(nullptr);
    systemAudioRecorder_->setOnPCMSamples(nullptr);
    CaptureFiles files;
    chunkRotationQueue_.sync([&] { files = takeCaptureFilesOnQueue(); });
    files.cancel();
    chunkRotationQueue_.sync([&] {
        isRecording_ = false;
        isPaused_ = false;
        startTime_.reset();
        chunkTimingTracker_ = {};
        systemChunkTimingTracker_ = {};
        std::lock_guard guard(displayLock_);
        pausedDisplay_ = false;
    });
    meetingMicRecorder_->cancel();
    cleanupTemporaryChunkURLs({systemAudioRecorder_->stop()});
    systemChunkCollector_.cancelAll();
    micChunkCollector_.cancelAll();
}

}  // namespace tandrel
