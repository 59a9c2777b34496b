#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Concurrency/Task.hpp"
#include "TandrelApp/MeetingSession/MeetingTranscriptHealthMonitor.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"

namespace tandrel {

// What checking the system transcript against the whole system recording does to it.
struct MeetingTranscriptRecoveryResult {
    enum class Kind { supplemented, replaced, unchanged };
    Kind kind = Kind::unchanged;
    std::vector<SpeechSegment> segments;
    bool operator==(const MeetingTranscriptRecoveryResult&) const = default;
};

// The audio-side steps of the recovery, so that the decision runs against the real session or a
// test's stand-ins.
struct MeetingTranscriptRecoveryOperations {
    // The speech spans of the whole system recording; none when no voice-activity model came.
    // Throws when the recording cannot be read or segmented.
    std::function<Task<std::optional<std::vector<SpeechSpan>>>()> detectSpeech;
    // Re-transcribes the spans, all or nothing: throws when any span fails.
    std::function<Task<std::vector<SpeechSegment>>(std::vector<SpeechSpan>)> transcribeSpans;
    // Transcribes the whole recording; empty when that failed. Never throws.
    std::function<Task<std::vector<SpeechSegment>>()> transcribeWholeRecording;
    std::function<MeetingTranscriptChunkHealthSnapshot()> chunkHealth;
};

// Checks the system segments against the recording's speech and repairs where speech went
// missing. Never throws. Segments that exist are never replaced by nothing: a repair that comes
// back empty keeps them and is logged as failed.
Task<MeetingTranscriptRecoveryResult> recoverSystemTranscript(std::vector<SpeechSegment> existing,
                                                              MeetingTranscriptRecoveryOperations operations);

// Stop order of segments: by start, then by text; stable otherwise.
void sortSegmentsForStop(std::vector<SpeechSegment>& segments);

// The system list after the recovery: appended and re-sorted, replaced (sorted), or kept.
std::vector<SpeechSegment> applyTranscriptRecovery(std::vector<SpeechSegment> existing, MeetingTranscriptRecoveryResult result);

}  // namespace tandrel
