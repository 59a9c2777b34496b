#include <algorithm>
#include <exception>

#include "Concurrency/CancellationError.hpp"
#include "MeetingPolicyKit/Speakers/OwnerSampleSelector.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/MeetingSessionLog.hpp"
#include "TandrelApp/Transcripts/SystemTurnNormalizer.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using MeetingChunkDiagnostics::characterCount;
using MeetingChunkDiagnostics::timingFields;

// The microphone is diarized over its first ten minutes only.
constexpr double micDiarizationMaxSeconds = 600;

struct ChunkPlace {
    double offset = 0;
    double duration = 0;
};

ChunkPlace place(const std::optional<MeetingChunkTimingSnapshot>& timing) {
    if (!timing) return {};
    return {static_cast<double>(timing->startSampleIndex) / MeetingSession::sampleRate,
            static_cast<double>(timing->sampleCount) / MeetingSession::sampleRate};
}

}  // namespace

Task<StopCheckpoint::TranscribeArtifacts> MeetingSession::runTranscribeRemaining(StopCheckpoint::MediaArtifacts media) {
    const auto& halt = media.halt;
    const bool promoted = media.promotion != nullptr;
    StopCheckpoint::TranscribeArtifacts artifacts;

    if (halt.lastRawMicURL && halt.lastChunkTiming) {
        const auto at = place(halt.lastChunkTiming);
        auto segments = co_await transcribeMicChunk(*halt.lastRawMicURL, at.offset, at.duration, true);
        artifacts.finalMicSegments = segments.value_or(std::vector<SpeechSegment>{});
    }
    if (!promoted) cleanupTemporaryChunkURLs({halt.lastRawMicURL});

    if (halt.lastSystemChunkURL) {
        const auto at = place(halt.lastSystemChunkTiming);
        const auto fields = timingFields("system", at.offset, at.duration);
        Log::meeting().publicNotice("chunk_transcription_started",
                                    {fields.source, fields.offset, fields.duration, LogPublicField::flag("final", true)});
        SpeechTranscriptionResult result;
        bool failed = false;
        try {
            result = co_await transcriptionCoordinator_->transcribeMeetingChunk(*halt.lastSystemChunkURL, currentBackend(),
                                                                               config_.cohereLanguage);
        } catch (const std::exception&) {
            failed = true;
        }
        if (failed) {
            systemChunkHealthTracker_.recordFailedChunk();
            Log::meeting().publicError("chunk_transcription_failed",
                                       {fields.source, fields.offset, fields.duration, LogPublicField::flag("final", true)});
        } else {
            auto segments = SystemTurnNormalizer::normalize(result, at.offset, at.offset + std::max(at.duration, 0.1));
            if (segments.empty()) {
                systemChunkHealthTracker_.recordEmptyChunk();
            } else {
                systemChunkHealthTracker_.recordSuccessfulChunk();
            }
            Log::meeting().publicNotice("chunk_transcribed",
                                        {fields.source, fields.offset, fields.duration,
                                         LogPublicField::count("characters", characterCount(result.text)),
                                         LogPublicField::count("segments", static_cast<std::int64_t>(segments.size())),
                                         LogPublicField::flag("empty", segments.empty()), LogPublicField::flag("final", true)});
            artifacts.finalSystemSegments = std::move(segments);
        }
        if (!promoted) cleanupTemporaryChunkURLs({halt.lastSystemChunkURL});
    }

    if (!halt.systemAudioURL) {
        artifacts.diarizationEngine = "unavailable";
        artifacts.diarizationFailureReason = "no system audio captured";
    } else if (!systemAudioDiarizer) {
        artifacts.diarizationEngine = "unavailable";
        artifacts.diarizationFailureReason = "no diarizer available";
        Log::meeting().publicError("meeting_diarization_degraded");
    } else {
        const auto attendees = (co_await attendeeNamesOnce()).size();
        auto outcome = co_await systemAudioDiarizer(*halt.systemAudioURL, diarizationSpeakerCap(attendees));
        artifacts.diarizationSegments = std::move(outcome.segments);
        artifacts.diarizationSpeakerDatabase = std::move(outcome.speakerDatabase);
        artifacts.diarizationEngine = std::move(outcome.engine);
        artifacts.diarizationFailureReason = std::move(outcome.failureReason);
        if (artifacts.diarizationFailureReason) Log::meeting().publicError("meeting_diarization_degraded");
    }

    // The microphone: a fresh sample of the owner's voice, and whether guests in the room or the
    // loudspeakers' echo share the channel.
    std::optional<DiarizationResult> mic;
    std::error_code missing;
    if (halt.rawStreamingMicURL && micChannelDiarizer && std::filesystem::exists(*halt.rawStreamingMicURL, missing)) {
        mic = co_await micChannelDiarizer(*halt.rawStreamingMicURL, micDiarizationMaxSeconds);
    }
    if (mic && !mic->segments.empty()) {
        using namespace MeetingSpeakerIdentification;
        const auto micClusters = clusterSamples(mic->segments, mic->speakerEmbeddings);
        const auto systemClusters = artifacts.diarizationSegments
                                        ? clusterSamples(*artifacts.diarizationSegments, artifacts.diarizationSpeakerDatabase)
                                        : std::vector<SpeakerClusterSample>{};
        const auto ownerReference = co_await enrolledOwnerReference();
        const auto selection = OwnerSampleSelector::select(micClusters, systemClusters, defaultIdentityConfig(),
                                                           OwnerSampleSelector::defaultDominanceRatio, ownerReference);
        if (!selection.vetoedClusterKeys.empty()) {
            Log::meeting().publicNotice("owner_sample_echo_vetoed",
                                        {LogPublicField::count("vetoed", static_cast<std::int64_t>(selection.vetoedClusterKeys.size()))});
        }
        if (config_.speakerIdentificationEnabled && selection.ownerSample) {
            artifacts.ownerVoiceEmbedding = selection.ownerSample->embedding;
            artifacts.ownerVoiceSpeechSeconds = selection.ownerSample->speechSeconds;
            Log::meeting().publicNotice("owner_voice_sample_extracted",
                                        {LogPublicField::seconds("speech_s", static_cast<std::int64_t>(selection.ownerSample->speechSeconds))});
        }
        auto decision = co_await decideMicSegmentation(*mic, micClusters, systemClusters, selection);
        if (decision.segmentation && !decision.segmentation->segments.empty()) {
            artifacts.micDiarizationSegments = std::move(decision.segmentation->segments);
            artifacts.micDiarizationSpeakerDatabase = std::move(decision.segmentation->speakerDatabase);
        }
        artifacts.micEchoRanges = std::move(decision.echoRanges);
    }
    co_return artifacts;
}

}  // namespace tandrel
