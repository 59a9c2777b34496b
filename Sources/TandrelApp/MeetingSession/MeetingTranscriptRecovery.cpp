#include "TandrelApp/MeetingSession/MeetingTranscriptRecovery.hpp"

#include <algorithm>
#include <exception>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using Kind = MeetingTranscriptRecoveryResult::Kind;

Task<std::vector<SpeechSegment>> wholeRecordingFallback(const MeetingTranscriptRecoveryOperations& operations) {
    Log::meeting().publicNotice("no_system_chunks_survived_falling_back_to_full");
    auto segments = co_await operations.transcribeWholeRecording();
    co_return segments;
}

// Without segments of its own the meeting takes whatever the whole recording gives; with them,
// a failed repair leaves them alone.
Task<MeetingTranscriptRecoveryResult> afterFailedRepair(const std::vector<SpeechSegment>& existing,
                                                        const MeetingTranscriptRecoveryOperations& operations) {
    if (!existing.empty()) co_return MeetingTranscriptRecoveryResult{Kind::unchanged, {}};
    // Awaited apart from the initialiser: the compiler mishandles co_await inside a braced list.
    auto whole = co_await wholeRecordingFallback(operations);
    co_return MeetingTranscriptRecoveryResult{Kind::replaced, std::move(whole)};
}

}  // namespace

void sortSegmentsForStop(std::vector<SpeechSegment>& segments) {
    std::stable_sort(segments.begin(), segments.end(), [](const SpeechSegment& a, const SpeechSegment& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.text < b.text;
    });
}

std::vector<SpeechSegment> applyTranscriptRecovery(std::vector<SpeechSegment> existing, MeetingTranscriptRecoveryResult result) {
    switch (result.kind) {
    case Kind::unchanged: return existing;
    case Kind::replaced: sortSegmentsForStop(result.segments); return std::move(result.segments);
    case Kind::supplemented:
        existing.insert(existing.end(), result.segments.begin(), result.segments.end());
        sortSegmentsForStop(existing);
        return existing;
    }
    return existing;
}

Task<MeetingTranscriptRecoveryResult> recoverSystemTranscript(std::vector<SpeechSegment> existing,
                                                              MeetingTranscriptRecoveryOperations operations) {
    const auto existingCount = static_cast<std::int64_t>(existing.size());
    bool repairFailed = false;
    std::optional<std::vector<SpeechSpan>> spans;
    try {
        spans = co_await operations.detectSpeech();
    } catch (const std::exception&) {
        repairFailed = true;
    }
    if (repairFailed) {
        Log::meeting().publicError("system_repair_pass_failed");
        auto result = co_await afterFailedRepair(existing, operations);
        co_return result;
    }
    if (!spans) {
        Log::meeting().publicNotice("transcript_health_vad_unavailable", {LogPublicField::count("existing_segments", existingCount)});
        auto result = co_await afterFailedRepair(existing, operations);
        co_return result;
    }

    const auto health = MeetingTranscriptHealthMonitor::evaluate(existing, *spans, operations.chunkHealth());
    MeetingTranscriptHealthDiagnostics::notice(Log::meeting(), "transcript_health_evaluated", health, existingCount);

    if (std::holds_alternative<MeetingTranscriptAccept>(health.action)) co_return MeetingTranscriptRecoveryResult{};
    std::vector<SpeechSpan> toTranscribe;
    const auto* fallback = std::get_if<MeetingTranscriptFullFallback>(&health.action);
    if (const auto* repair = std::get_if<MeetingTranscriptSelectiveRepair>(&health.action)) {
        toTranscribe = repair->spans;
    } else {
        Log::meeting().publicNotice("transcript_health_triggered_full_system_fallback",
                                    {LogPublicField::constant("reason", health.reasonToken)});
        toTranscribe = health.evaluatedSpeechSegments;
    }

    std::vector<SpeechSegment> repaired;
    try {
        repaired = co_await operations.transcribeSpans(std::move(toTranscribe));
    } catch (const std::exception&) {
        repairFailed = true;
    }
    if (repairFailed) {
        Log::meeting().publicError("system_repair_pass_failed");
        auto result = co_await afterFailedRepair(existing, operations);
        co_return result;
    }

    if (!fallback) {
        if (repaired.empty()) co_return MeetingTranscriptRecoveryResult{};
        co_return MeetingTranscriptRecoveryResult{Kind::supplemented, std::move(repaired)};
    }
    if (!repaired.empty()) co_return MeetingTranscriptRecoveryResult{Kind::replaced, std::move(repaired)};
    auto whole = co_await wholeRecordingFallback(operations);
    if (whole.empty() && !existing.empty()) {
        // Nothing came back from either re-transcription: the chunks' own segments are the best
        // transcript there is, so they stay.
        Log::meeting().publicError("system_full_fallback_empty_kept_existing",
                                   {LogPublicField::count("existing_segments", existingCount)});
        co_return MeetingTranscriptRecoveryResult{};
    }
    co_return MeetingTranscriptRecoveryResult{Kind::replaced, std::move(whole)};
}

}  // namespace tandrel
