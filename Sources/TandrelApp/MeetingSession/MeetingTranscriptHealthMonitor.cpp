#include "TandrelApp/MeetingSession/MeetingTranscriptHealthMonitor.hpp"

#include <algorithm>
#include <cmath>

namespace tandrel {

namespace {

constexpr double minimumEvaluatedSpanSeconds = 0.8;
constexpr double minimumEvaluatedSpeechSeconds = 1.5;
constexpr double repairCoverageThreshold = 0.55;
constexpr int systemicMinimumChunks = 4;
constexpr double systemicFailureShare = 0.35;
constexpr double systemicCoverageCeiling = 0.6;

std::int64_t roundedHalfAwayFromZero(double value) { return static_cast<std::int64_t>(std::round(value)); }

}  // namespace

void MeetingTranscriptChunkHealthTracker::recordSuccessfulChunk() {
    std::lock_guard guard(lock_);
    ++state_.successfulChunkCount;
}

void MeetingTranscriptChunkHealthTracker::recordEmptyChunk() {
    std::lock_guard guard(lock_);
    ++state_.emptyChunkCount;
}

void MeetingTranscriptChunkHealthTracker::recordFailedChunk() {
    std::lock_guard guard(lock_);
    ++state_.failedChunkCount;
}

MeetingTranscriptChunkHealthSnapshot MeetingTranscriptChunkHealthTracker::snapshot() const {
    std::lock_guard guard(lock_);
    return state_;
}

MeetingTranscriptHealthMonitor::CoverageSummary MeetingTranscriptHealthMonitor::coverage(
    const std::vector<SpeechSegment>& existingSegments, const std::vector<SpeechSpan>& spans) {
    CoverageSummary summary;
    for (const SpeechSpan& span : spans) {
        const double duration = span.endTime - span.startTime;
        if (!(duration > 0)) {
            continue;
        }
        // Overlapping segments are not merged first; the cap keeps a span at most fully covered.
        double covered = 0;
        for (const SpeechSegment& segment : existingSegments) {
            const double overlap = std::min(span.endTime, segment.end) - std::max(span.startTime, segment.start);
            if (overlap > 0) {
                covered += overlap;
            }
        }
        covered = std::min(covered, duration);
        const double uncovered = std::max(duration - covered, 0.0);
        if (covered / duration < repairCoverageThreshold) {
            summary.repairCandidates.push_back(span);
        }
        summary.totalEvaluatedSpeechDuration += duration;
        summary.coveredSpeechDuration += covered;
        summary.uncoveredSpeechDuration += uncovered;
    }
    summary.speechCoverageRatio = summary.totalEvaluatedSpeechDuration > 0
                                      ? summary.coveredSpeechDuration / summary.totalEvaluatedSpeechDuration
                                      : 1.0;
    return summary;
}

MeetingTranscriptHealthSnapshot MeetingTranscriptHealthMonitor::evaluate(const std::vector<SpeechSegment>& existingSegments,
                                                                         const std::vector<SpeechSpan>& offlineSpeech,
                                                                         const MeetingTranscriptChunkHealthSnapshot& chunkHealth) {
    MeetingTranscriptHealthSnapshot snapshot;
    std::copy_if(offlineSpeech.begin(), offlineSpeech.end(), std::back_inserter(snapshot.evaluatedSpeechSegments),
                 [](const SpeechSpan& span) { return span.endTime - span.startTime >= minimumEvaluatedSpanSeconds; });
    CoverageSummary summary = coverage(existingSegments, snapshot.evaluatedSpeechSegments);
    snapshot.totalEvaluatedSpeechDuration = summary.totalEvaluatedSpeechDuration;
    snapshot.coveredSpeechDuration = summary.coveredSpeechDuration;
    snapshot.uncoveredSpeechDuration = summary.uncoveredSpeechDuration;
    snapshot.speechCoverageRatio = summary.speechCoverageRatio;
    snapshot.chunkHealth = chunkHealth;

    const int chunks = chunkHealth.successfulChunkCount + chunkHealth.emptyChunkCount + chunkHealth.failedChunkCount;
    if (summary.totalEvaluatedSpeechDuration < minimumEvaluatedSpeechSeconds) {
        snapshot.action = MeetingTranscriptAccept{};
        snapshot.reasonToken = "insufficient_speech";
    } else if (existingSegments.empty()) {
        snapshot.action = MeetingTranscriptFullFallback{"no_live_segments"};
        snapshot.reasonToken = "no_live_segments";
    } else if (chunks >= systemicMinimumChunks &&
               static_cast<double>(chunkHealth.failedChunkCount) / chunks >= systemicFailureShare &&
               summary.speechCoverageRatio < systemicCoverageCeiling) {
        snapshot.action = MeetingTranscriptFullFallback{"systemic_chunk_failures"};
        snapshot.reasonToken = "systemic_chunk_failures";
    } else if (!summary.repairCandidates.empty()) {
        snapshot.action = MeetingTranscriptSelectiveRepair{std::move(summary.repairCandidates)};
        snapshot.reasonToken = "uncovered_speech_repaired";
    } else {
        snapshot.action = MeetingTranscriptAccept{};
        snapshot.reasonToken = "speech_covered";
    }
    return snapshot;
}

std::array<LogPublicField, 10> MeetingTranscriptHealthDiagnostics::fields(const MeetingTranscriptHealthSnapshot& snapshot,
                                                                          std::int64_t existingSegmentCount) {
    const StaticText action = std::holds_alternative<MeetingTranscriptSelectiveRepair>(snapshot.action) ? StaticText("selective_repair")
                              : std::holds_alternative<MeetingTranscriptFullFallback>(snapshot.action) ? StaticText("full_fallback")
                                                                                                       : StaticText("accept");
    return {LogPublicField::constant("action", action),
            LogPublicField::constant("reason", snapshot.reasonToken),
            LogPublicField::count("coverage_percent", roundedHalfAwayFromZero(snapshot.speechCoverageRatio * 100)),
            LogPublicField::seconds("covered_seconds", roundedHalfAwayFromZero(snapshot.coveredSpeechDuration)),
            LogPublicField::seconds("uncovered_seconds", roundedHalfAwayFromZero(snapshot.uncoveredSpeechDuration)),
            LogPublicField::count("speech_segments", static_cast<std::int64_t>(snapshot.evaluatedSpeechSegments.size())),
            LogPublicField::count("existing_segments", existingSegmentCount),
            LogPublicField::count("chunks_success", snapshot.chunkHealth.successfulChunkCount),
            LogPublicField::count("chunks_empty", snapshot.chunkHealth.emptyChunkCount),
            LogPublicField::count("chunks_failed", snapshot.chunkHealth.failedChunkCount)};
}

void MeetingTranscriptHealthDiagnostics::notice(const Log& log, StaticText event, const MeetingTranscriptHealthSnapshot& snapshot,
                                                std::int64_t existingSegmentCount) {
    const auto f = fields(snapshot, existingSegmentCount);
    log.publicNotice(event, {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]});
}

}  // namespace tandrel
