#pragma once

#include <optional>
#include <vector>

#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "SpeakerDiarizationKit/DiarizationResult.hpp"

namespace tandrel {

// The two channels of a finished meeting, ready for speaker labels and formatting.
struct ReconciledTranscriptInputs {
    std::vector<SpeechSegment> micSegments;
    std::vector<SpeechSegment> systemSegments;
    std::optional<std::vector<TimedSpeakerSegment>> diarizationSegments;
    bool operator==(const ReconciledTranscriptInputs&) const = default;
};

// Prepares the two channels of a finished meeting: microphone segments merged into readable
// sentences, short system segments that repeat an overlapping one dropped, and, inside each
// window of overlapping speech that holds both channels, microphone segments without words
// dropped. Pure; safe on any thread. Times are seconds from the start of the recording.
namespace TranscriptReconciler {

// Both lists come back ordered by start, then text; the diarization passes through unchanged.
ReconciledTranscriptInputs reconcile(const std::vector<SpeechSegment>& micTurns,
                                     const std::vector<SpeechSegment>& systemSegments,
                                     const std::optional<std::vector<TimedSpeakerSegment>>& diarizationSegments);

}  // namespace TranscriptReconciler

}  // namespace tandrel
