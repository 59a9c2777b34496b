#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/PCMChunkRecorder.hpp"
#include "TandrelApp/MeetingSession/StreamingVadController.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void MeetingSession::pause() {
    const bool paused = chunkRotationQueue_.sync([this] {
        if (!isRecording_ || isPaused_) {
            return false;
        }
        flushEchoCancellerOnQueue();
        // Still unpaused here, so the chunks in progress are closed and transcribed.
        rotateChunkOnQueue();
        rotateSystemChunkOnQueue();
        if (retainedRecordingWriter_) {
            retainedRecordingWriter_->markPauseBoundary();
        }
        neuralAec_->resetForStreaming();
        isPaused_ = true;
        std::lock_guard guard(displayLock_);
        pausedDisplay_ = true;
        return true;
    });
    if (!paused) {
        return;
    }
    meetingMicRecorder_->pause();
    systemAudioRecorder_->pause();
    activeSpeakerObserver_->setPausedLater(true);
    if (screenContextPaused) {
        screenContextPaused(true);
    }
    Log::meeting().publicNotice("recording_paused");
}

void MeetingSession::resume() {
    const bool resumed = chunkRotationQueue_.sync([this] {
        if (!isRecording_ || !isPaused_) {
            return false;
        }
        isPaused_ = false;
        std::lock_guard guard(displayLock_);
        pausedDisplay_ = false;
        return true;
    });
    if (!resumed) {
        return;
    }
    meetingMicRecorder_->resume();
    systemAudioRecorder_->resume();
    activeSpeakerObserver_->setPausedLater(false);
    if (screenContextPaused) {
        screenContextPaused(false);
    }
    Log::meeting().publicNotice("recording_resumed");
}

void MeetingSession::discardCaptureResources() {
    activeSpeakerObserver_->stopLater();
    if (screenContextDiscard) {
        screenContextDiscard();
    }
    endLiveSpeakerDiarizer();
    CaptureFiles files;
    chunkRotationQueue_.sync([&] {
        isRecording_ = false;
        isPaused_ = false;
        chunkTimingTracker_ = {};
        systemChunkTimingTracker_ = {};
        files = takeCaptureFilesOnQueue();
        retainedRecordingWriterError_.reset();
        std::lock_guard guard(displayLock_);
        pausedDisplay_ = false;
    });
    stopVoiceActivityControllers();
    files.cancel();
    meetingMicRecorder_->setOnRawPCMSamples(nullptr);
    meetingMicRecorder_->cancel();
    systemAudioRecorder_->setOnPCMSamples(nullptr);
    systemAudioRecorder_->setOnCaptureCommitted(nullptr);
    cleanupTemporaryChunkURLs({systemAudioRecorder_->stop()});
    micChunkCollector_.cancelAll();
    systemChunkCollector_.cancelAll();
    Log::meeting().publicNotice("recording_discarded");
}

}  // namespace tandrel
