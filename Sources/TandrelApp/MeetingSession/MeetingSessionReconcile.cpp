#include <algorithm>

#include "MeetingPolicyKit/Speakers/SpeakerIdentityResolver.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/MeetingTranscriptRecovery.hpp"
#include "TandrelApp/Transcripts/TranscriptFormatter.hpp"
#include "TandrelApp/Transcripts/TranscriptReconciler.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

Task<StopCheckpoint::ReconcileArtifacts> MeetingSession::runReconcile(StopCheckpoint::HaltArtifacts halt,
                                                                      StopCheckpoint::TranscribeArtifacts transcribe) {
    std::vector<SpeechSegment> mic = transcribe.finalMicSegments;
    {
        auto live = co_await micChunkCollector_.closeAndDrainSortedSegments();
        mic.insert(mic.end(), live.begin(), live.end());
    }
    sortSegmentsForStop(mic);
    std::vector<SpeechSegment> system = transcribe.finalSystemSegments;
    {
        auto live = co_await systemChunkCollector_.closeAndDrainSortedSegments();
        system.insert(system.end(), live.begin(), live.end());
    }
    sortSegmentsForStop(system);

    if (halt.systemAudioURL && transcriptRecoveryOperations) {
        auto recovery = co_await recoverSystemTranscript(
            system, transcriptRecoveryOperations(*halt.systemAudioURL, halt.meetingStart, halt.endTime));
        system = applyTranscriptRecovery(std::move(system), std::move(recovery));
    }
    Log::meeting().publicNotice("meeting_chunks_transcribed",
                                {LogPublicField::count("mic_segments", static_cast<std::int64_t>(mic.size())),
                                 LogPublicField::count("system_segments", static_cast<std::int64_t>(system.size()))});

    mic = suppressEchoedMicSegments(mic, system, transcribe.micEchoRanges);
    auto reconciled = TranscriptReconciler::reconcile(mic, system, transcribe.diarizationSegments);

    using namespace MeetingSpeakerIdentification;
    auto systemSpeakers =
        co_await identifySpeakers(reconciled.diarizationSegments, transcribe.diarizationSpeakerDatabase, transcribe.ownerVoiceEmbedding);
    if (!systemSpeakers.speakers.empty()) {
        const auto& speakers = systemSpeakers.speakers;
        Log::meeting().publicNotice(
            "speaker_identification_summary",
            {LogPublicField::count("clusters", static_cast<std::int64_t>(speakers.size())),
             LogPublicField::count("named", std::count_if(speakers.begin(), speakers.end(),
                                                          [](const auto& s) { return s.matchedProfileID && !s.isOwnerBleed; })),
             LogPublicField::count("owner_bleed", std::count_if(speakers.begin(), speakers.end(), [](const auto& s) { return s.isOwnerBleed; }))});
    }

    std::optional<std::vector<TimedSpeakerSegment>> micSegments;
    std::optional<SpeakerIdentification> micSpeakers;
    if (transcribe.micDiarizationSegments && !transcribe.micDiarizationSegments->empty()) {
        micSegments = micPrefixedSegments(*transcribe.micDiarizationSegments);
        const auto database = micPrefixedDatabase(transcribe.micDiarizationSpeakerDatabase);
        const int firstNumber = nextSpeakerNumber(systemSpeakers.labels);
        const auto clusters = clusterSamples(*micSegments, database);
        std::optional<std::vector<KnownSpeakerProfile>> profiles;
        if (config_.speakerIdentificationEnabled) profiles = co_await loadSpeakerProfilesOnce();
        if (profiles) {
            const auto verdicts = SpeakerIdentityResolver::resolve(
                clusters, withFreshOwnerProfile(*profiles, transcribe.ownerVoiceEmbedding), defaultIdentityConfig());
            micSpeakers = buildMicIdentification(clusters, verdicts, true, systemSpeakers.speakers, firstNumber);
        } else {
            micSpeakers = buildMicIdentification(clusters, {}, false, systemSpeakers.speakers, firstNumber);
        }
        const auto& speakers = micSpeakers->speakers;
        Log::meeting().publicNotice(
            "mic_diarization_summary",
            {LogPublicField::count("clusters", static_cast<std::int64_t>(speakers.size())),
             LogPublicField::count("named", std::count_if(speakers.begin(), speakers.end(),
                                                          [](const auto& s) { return s.matchedProfileID && !s.isOwnerBleed && !s.isEchoMerged; })),
             LogPublicField::count("bleed_merged", std::count_if(speakers.begin(), speakers.end(), [](const auto& s) { return s.isEchoMerged; }))});
    }

    StopCheckpoint::ReconcileArtifacts artifacts;
    artifacts.rawTranscript = TranscriptFormatter::merge(
        reconciled.micSegments, reconciled.systemSegments, reconciled.diarizationSegments, halt.meetingStart,
        systemSpeakers.labels.empty() ? std::nullopt : std::optional(systemSpeakers.labels), micSegments,
        micSpeakers ? std::optional(micSpeakers->labels) : std::nullopt);
    artifacts.diarizationSegments = std::move(reconciled.diarizationSegments);
    artifacts.systemSegmentCount = static_cast<int>(reconciled.systemSegments.size());
    artifacts.speakers = systemSpeakers.speakers;
    artifacts.biometricPersistenceAllowed = systemSpeakers.identificationEnabled;
    if (micSpeakers) {
        artifacts.speakers.insert(artifacts.speakers.end(), micSpeakers->speakers.begin(), micSpeakers->speakers.end());
        artifacts.biometricPersistenceAllowed = artifacts.biometricPersistenceAllowed && micSpeakers->identificationEnabled;
    }
    artifacts.diarizationEngine = transcribe.diarizationEngine;
    artifacts.diarizationFailureReason = transcribe.diarizationFailureReason;
    co_return artifacts;
}

}  // namespace tandrel
