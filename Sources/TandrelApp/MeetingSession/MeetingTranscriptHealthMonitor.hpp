#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// One stretch of detected speech, in seconds from the start of the audio.
struct SpeechSpan {
    double startTime = 0;
    double endTime = 0;
    bool operator==(const SpeechSpan&) const = default;
};

struct MeetingTranscriptChunkHealthSnapshot {
    int successfulChunkCount = 0;
    int emptyChunkCount = 0;
    int failedChunkCount = 0;
    bool operator==(const MeetingTranscriptChunkHealthSnapshot&) const = default;
};

// The outcomes of one channel's chunk transcriptions. Thread-safe.
class MeetingTranscriptChunkHealthTracker {
public:
    void recordSuccessfulChunk();
    void recordEmptyChunk();
    void recordFailedChunk();
    MeetingTranscriptChunkHealthSnapshot snapshot() const;

private:
    mutable std::mutex lock_;
    MeetingTranscriptChunkHealthSnapshot state_;
};

struct MeetingTranscriptSelectiveRepair {
    std::vector<SpeechSpan> spans;  // re-transcribe these and add their segments
    bool operator==(const MeetingTranscriptSelectiveRepair&) const = default;
};
struct MeetingTranscriptFullFallback {
    std::string reason;  // discard the system segments and re-transcribe all speech
    bool operator==(const MeetingTranscriptFullFallback&) const = default;
};
struct MeetingTranscriptAccept {
    bool operator==(const MeetingTranscriptAccept&) const = default;
};
using MeetingTranscriptRecoveryAction =
    std::variant<MeetingTranscriptSelectiveRepair, MeetingTranscriptFullFallback, MeetingTranscriptAccept>;

struct MeetingTranscriptHealthSnapshot {
    std::vector<SpeechSpan> evaluatedSpeechSegments;
    double totalEvaluatedSpeechDuration = 0;
    double coveredSpeechDuration = 0;
    double uncoveredSpeechDuration = 0;
    double speechCoverageRatio = 1;
    MeetingTranscriptChunkHealthSnapshot chunkHealth;
    MeetingTranscriptRecoveryAction action = MeetingTranscriptAccept{};
    StaticText reasonToken = "speech_covered";
};

// Decides, when a meeting stops, whether the system transcript the chunks produced is kept,
// repaired where speech went uncovered, or replaced by a full re-transcription. Pure.
class MeetingTranscriptHealthMonitor {
public:
    struct CoverageSummary {
        double totalEvaluatedSpeechDuration = 0;
        double coveredSpeechDuration = 0;
        double uncoveredSpeechDuration = 0;
        double speechCoverageRatio = 1;
        std::vector<SpeechSpan> repairCandidates;
    };

    static MeetingTranscriptHealthSnapshot evaluate(const std::vector<SpeechSegment>& existingSegments,
                                                    const std::vector<SpeechSpan>& offlineSpeech,
                                                    const MeetingTranscriptChunkHealthSnapshot& chunkHealth);
    static CoverageSummary coverage(const std::vector<SpeechSegment>& existingSegments, const std::vector<SpeechSpan>& spans);
};

struct MeetingTranscriptHealthDiagnostics {
    // "action", "reason", "coverage_percent", "covered_seconds", "uncovered_seconds",
    // "speech_segments", "existing_segments", "chunks_success", "chunks_empty", "chunks_failed".
    static std::array<LogPublicField, 10> fields(const MeetingTranscriptHealthSnapshot& snapshot, std::int64_t existingSegmentCount);
    // Writes `event` at notice level with those fields.
    static void notice(const Log& log, StaticText event, const MeetingTranscriptHealthSnapshot& snapshot,
                       std::int64_t existingSegmentCount);
};

}  // namespace tandrel
