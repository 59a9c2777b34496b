#include "TandrelApp/MeetingSession/MeetingSession.hpp"

#include <system_error>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/AudioCapture/CoreAudioSystemRecorder.hpp"
#include "TandrelApp/AudioCapture/SystemAudioRecorder.hpp"
#include "TandrelApp/EchoCancellation/MeetingAecProcessor.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelApp/EchoCancellation/MeetingSessionDiagnostics.hpp"
#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"
#include "TandrelApp/MeetingSession/MeetingSessionLog.hpp"
#include "TandrelApp/MeetingSession/PCMChunkRecorder.hpp"
#include "TandrelApp/MeetingSession/StreamingVadController.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

std::shared_ptr<MeetingSession> MeetingSession::make(std::string title, MeetingInitialTitleSource initialTitleSource,
                                                     BackendOption backend, AppConfig config,
                                                     std::shared_ptr<MeetingChunkTranscriber> transcriptionCoordinator,
                                                     Captures captures, TemporaryArtifactManager& temporaryArtifacts) {
    return std::shared_ptr<MeetingSession>(new MeetingSession(std::move(title), initialTitleSource, std::move(backend), std::move(config),
                                                              std::move(transcriptionCoordinator), std::move(captures),
                                                              temporaryArtifacts));
}

MeetingSession::MeetingSession(std::string title, MeetingInitialTitleSource initialTitleSource, BackendOption backend,
                               AppConfig config, std::shared_ptr<MeetingChunkTranscriber> transcriptionCoordinator,
                               Captures captures, TemporaryArtifactManager& temporaryArtifacts)
    : title_(std::move(title)),
      initialTitleSource_(initialTitleSource),
      backend_(std::move(backend)),
      temporaryArtifacts_(temporaryArtifacts),
      config_(std::move(config)),
      transcriptionCoordinator_(std::move(transcriptionCoordinator)),
      systemAudioRecorder_(std::move(captures.systemAudioRecorder)),
      neuralAec_(std::move(captures.neuralAec)),
      startOwnership_(std::make_shared<MeetingStartOwnership>()),
      meetingMicRecorder_(std::move(captures.meetingMicRecorder)),
      chunkRotationQueue_("Tandrel.MeetingSession.chunkRotation") {
    if (!systemAudioRecorder_) {
        if (config_.useCoreAudioTap) {
            systemAudioRecorder_ = std::make_shared<CoreAudioSystemRecorder>(temporaryArtifacts_);
        } else {
            systemAudioRecorder_ = std::make_shared<SystemAudioRecorder>(temporaryArtifacts_, std::chrono::milliseconds(5000));
        }
    }
    if (!neuralAec_) {
        neuralAec_ = std::make_shared<MeetingNeuralAec>(environmentDefaultAecProcessorSelection());
    }
}

MeetingSession::~MeetingSession() = default;

void MeetingSession::updateBackend(BackendOption backend) {
    std::lock_guard guard(backendLock_);
    backend_ = std::move(backend);
}

BackendOption MeetingSession::currentBackend() const {
    std::lock_guard guard(backendLock_);
    return backend_;
}

Task<std::optional<std::string>> MeetingSession::userEditedLiveTitle() {
    if (!liveTitleProvider) {
        co_return std::nullopt;
    }
    const std::optional<std::string> live = co_await liveTitleProvider();
    if (!live) {
        co_return std::nullopt;
    }
    std::string trimmed = trimmedWhitespace(*live);
    if (trimmed.empty() || trimmed == trimmedWhitespace(title_)) {
        co_return std::nullopt;
    }
    co_return trimmed;
}

std::optional<std::string> MeetingSession::protectedInitialTitleCandidate(const std::string& originalTitle,
                                                                          MeetingInitialTitleSource source) {
    if (source == MeetingInitialTitleSource::fallback || trimmedWhitespace(originalTitle).empty()) {
        return std::nullopt;
    }
    return originalTitle;
}

Task<std::optional<std::vector<KnownSpeakerProfile>>> MeetingSession::loadSpeakerProfilesOnce() {
    Task<std::optional<std::vector<KnownSpeakerProfile>>> load = [&]() {
        std::lock_guard guard(speakerProfilesLock_);
        if (!speakerProfilesLoadTask_) {
            speakerProfilesLoadTask_ = [](auto provide) -> Task<std::optional<std::vector<KnownSpeakerProfile>>> {
                if (!provide) {
                    co_return std::nullopt;
                }
                co_return co_await provide();
            }(speakerProfilesProvider);
            speakerProfilesLoadTask_->startDetached(BackgroundPool::shared());
        }
        return *speakerProfilesLoadTask_;
    }();
    co_return co_await load;
}


bool MeetingSession::isPausedForDisplay() const {
    std::lock_guard guard(displayLock_);
    return pausedDisplay_;
}

std::optional<Date> MeetingSession::lastMicSpeech() const {
    std::lock_guard guard(displayLock_);
    return lastMicSpeech_;
}

std::optional<Date> MeetingSession::lastSystemSpeech() const {
    std::lock_guard guard(displayLock_);
    return lastSystemSpeech_;
}

bool MeetingSession::hasVoiceActivityControllers() const {
    std::lock_guard guard(vadLock_);
    return vadController_ != nullptr;
}

std::optional<std::filesystem::path> MeetingSession::currentMicChunkURL() const {
    auto& queue = const_cast<SerialQueue&>(chunkRotationQueue_);
    return queue.sync([this] { return rawMicChunkRecorder_ ? rawMicChunkRecorder_->currentFileURL() : std::nullopt; });
}

std::optional<std::filesystem::path> MeetingSession::currentSystemChunkURL() const {
    auto& queue = const_cast<SerialQueue&>(chunkRotationQueue_);
    return queue.sync([this] { return systemChunkRecorder_ ? systemChunkRecorder_->currentFileURL() : std::nullopt; });
}

std::optional<Date> MeetingSession::startTime() const {
    auto& queue = const_cast<SerialQueue&>(chunkRotationQueue_);
    return queue.sync([this] { return startTime_; });
}

void MeetingSession::drainRotationQueue() {
    std::shared_ptr<StreamingVadController> mic;
    std::shared_ptr<StreamingVadController> system;
    {
        std::lock_guard guard(vadLock_);
        mic = vadController_;
        system = systemVadController_;
    }
    for (int round = 0; round < 2; ++round) {
        chunkRotationQueue_.sync([] {});
        if (mic) {
            mic->drain();
        }
        if (system) {
            system->drain();
        }
    }
    chunkRotationQueue_.sync([] {});
}

void MeetingSession::cleanupTemporaryChunkURLs(std::initializer_list<std::optional<std::filesystem::path>> urls) {
    for (const auto& url : urls) {
        if (url) {
            std::error_code ignored;
            std::filesystem::remove(*url, ignored);
        }
    }
}

}  // namespace tandrel
