#include "MeetingPolicyKit/Speakers/CalendarSpeakerPriors.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/PCMChunkRecorder.hpp"
#include "TandrelApp/MeetingSession/StreamingVadController.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"

namespace tandrel {

namespace {

std::optional<MeetingChunkTimingSnapshot> takeTiming(MeetingChunkTimingTracker& tracker) {
    if (!tracker.currentChunkStartSampleIndex) {
        return std::nullopt;
    }
    const MeetingChunkTimingSnapshot snapshot{*tracker.currentChunkStartSampleIndex, tracker.currentChunkSampleCount};
    tracker = {};
    return snapshot;
}

// A chunk that left no file and held no sample never existed for the stop.
std::optional<MeetingChunkTimingSnapshot> keptTiming(std::optional<MeetingChunkTimingSnapshot> timing,
                                                     const std::optional<std::filesystem::path>& url) {
    if (timing && !url && timing->sampleCount == 0) {
        return std::nullopt;
    }
    return timing;
}

}  // namespace

std::optional<int> MeetingSession::diarizationSpeakerCap(std::size_t attendeeCount) {
    const auto hint = CalendarSpeakerPriors::maxSpeakersHint(static_cast<std::int64_t>(attendeeCount));
    return hint ? std::optional<int>(static_cast<int>(*hint)) : std::nullopt;
}

std::optional<MeetingStopMediaPlan> MeetingSession::preparedStopMediaPlan() const {
    std::lock_guard guard(stopPlanLock_);
    return preparedStopMediaPlan_;
}

Task<StopCheckpoint::HaltArtifacts> MeetingSession::runHalt() {
    if (onProgress) {
        onProgress(MeetingProcessingStage::transcribingAudio);
    }
    const Date endTime = currentSystemDate();

    stopVoiceActivityControllers();
    meetingMicRecorder_->setOnRawPCMSamples(nullptr);
    systemAudioRecorder_->setOnPCMSamples(nullptr);
    systemAudioRecorder_->setOnCaptureCommitted(nullptr);
    endLiveSpeakerDiarizer();

    StopCheckpoint::HaltArtifacts halt;
    halt.endTime = endTime;
    std::shared_ptr<MeetingRecordingWriter> writer;
    // One block on the rotation queue, so no rotation runs between closing the chunks and
    // resetting their timings.
    chunkRotationQueue_.sync([&] {
        isRecording_ = false;
        isPaused_ = false;
        {
            std::lock_guard guard(displayLock_);
            pausedDisplay_ = false;
        }
        // The microphone chunk takes its last cleaned audio before it closes.
        flushEchoCancellerOnQueue();
        halt.meetingStart = startTime_.value_or(currentSystemDate());
        const auto micRecorder = std::exchange(rawMicChunkRecorder_, nullptr);
        const auto systemRecorder = std::exchange(systemChunkRecorder_, nullptr);
        halt.lastRawMicURL = micRecorder ? micRecorder->finish() : std::nullopt;
        halt.lastSystemChunkURL = systemRecorder ? systemRecorder->finish() : std::nullopt;
        halt.lastChunkTiming = keptTiming(takeTiming(chunkTimingTracker_), halt.lastRawMicURL);
        halt.lastSystemChunkTiming = keptTiming(takeTiming(systemChunkTimingTracker_), halt.lastSystemChunkURL);
        isFrozenForStopArming_ = false;
        durableStopArmingSnapshot_.reset();
        durableStopArmingSavePolicy_.reset();
        durableStopArmingTranscriptionContext_.reset();
        writer = std::exchange(retainedRecordingWriter_, nullptr);
    });

    halt.rawStreamingMicURL = meetingMicRecorder_->stop();
    halt.retainedRecordingURL = writer ? writer->stop() : std::nullopt;
    halt.systemAudioURL = systemAudioRecorder_->stop();
    startOwnership_->markStopped();
    logSystemTimelineDelta(halt.systemAudioURL, halt.lastSystemChunkTiming);

    if (stopMediaArming) {
        if (!stopMediaPlanPreparer) {
            throw MeetingStopMediaDurabilityError::invalidManifest();
        }
        auto plan = stopMediaPlanPreparer(halt, *stopMediaArming);
        std::lock_guard guard(stopPlanLock_);
        preparedStopMediaPlan_ = std::move(plan);
    }
    co_return halt;
}

}  // namespace tandrel
