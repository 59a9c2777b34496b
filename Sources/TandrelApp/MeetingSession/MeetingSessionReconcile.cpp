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

    auto reconciled = TranscriptReconciler::reconcile(mic, system, transcribe.diarizationSegments);
    StopCheckpoint::ReconcileArtifacts artifacts;
    artifacts.rawTranscript = TranscriptFormatter::merge(reconciled.micSegments, reconciled.systemSegments,
                                                         reconciled.diarizationSegments, halt.meetingStart);
    artifacts.diarizationSegments = std::move(reconciled.diarizationSegments);
    artifacts.systemSegmentCount = static_cast<int>(reconciled.systemSegments.size());
    artifacts.diarizationEngine = transcribe.diarizationEngine;
    artifacts.diarizationFailureReason = transcribe.diarizationFailureReason;
    co_return artifacts;
}

}  // namespace tandrel
