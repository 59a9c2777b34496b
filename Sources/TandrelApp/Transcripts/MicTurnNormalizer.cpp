#include "TandrelApp/Transcripts/MicTurnNormalizer.hpp"

#include <algorithm>
#include <string>

#include "TandrelApp/Transcripts/TranscriptText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::MicTurnNormalizer {

namespace {

constexpr double minimumChunkSpan = 0.1;
constexpr std::size_t fragmentedMinimumCount = 4;
constexpr std::size_t shortSegmentLength = 4;
constexpr double fragmentedShortShare = 0.5;
constexpr double fragmentedMeanLength = 8;
constexpr double mergeGap = 0.35;
constexpr double shortMergeGap = 1.5;
constexpr std::size_t shortMergeLength = 8;
constexpr double minimumPieceDuration = 0.05;

std::vector<SpeechSegment> timedSegments(const std::vector<SpeechSegment>& segments, double startTime, double endTime) {
    const bool anyTimed = std::any_of(segments.begin(), segments.end(),
                                      [](const SpeechSegment& segment) { return segment.start < segment.end || segment.start > 0; });
    if (!anyTimed) {
        return {};
    }
    std::vector<SpeechSegment> timed;
    for (const SpeechSegment& segment : segments) {
        std::string text = trimmedWhitespace(segment.text);
        if (text.empty()) {
            continue;
        }
        const double start = std::min(startTime + std::max(segment.start, 0.0), endTime);
        const double end = std::min(std::max(startTime + std::max(segment.start, segment.end), start), endTime);
        timed.push_back({start, end, std::move(text)});
    }
    return timed;
}

bool isFragmented(const std::vector<SpeechSegment>& segments) {
    if (segments.size() < fragmentedMinimumCount) {
        return false;
    }
    std::size_t shortCount = 0;
    std::size_t total = 0;
    for (const SpeechSegment& segment : segments) {
        const std::size_t length = TranscriptText::visibleLength(segment.text);
        shortCount += length <= shortSegmentLength ? 1 : 0;
        total += length;
    }
    const auto count = static_cast<double>(segments.size());
    return static_cast<double>(shortCount) / count >= fragmentedShortShare ||
           static_cast<double>(total) / count < fragmentedMeanLength;
}

std::vector<SpeechSegment> mergeAdjacentSegments(std::vector<SpeechSegment> segments) {
    if (segments.empty()) {
        return {};
    }
    std::stable_sort(segments.begin(), segments.end(), [](const SpeechSegment& a, const SpeechSegment& b) {
        return a.start < b.start || (a.start == b.start && a.text < b.text);
    });
    std::vector<SpeechSegment> merged{segments.front()};
    for (std::size_t index = 1; index < segments.size(); ++index) {
        const SpeechSegment& next = segments[index];
        SpeechSegment& last = merged.back();
        const double gap = next.start - last.end;
        const bool eitherShort = TranscriptText::visibleLength(last.text) < shortMergeLength ||
                                 TranscriptText::visibleLength(next.text) < shortMergeLength;
        if (gap <= mergeGap || (gap <= shortMergeGap && eitherShort)) {
            last.end = std::max(last.end, next.end);
            last.text = TranscriptText::joined(last.text, next.text);
        } else {
            merged.push_back(next);
        }
    }
    return merged;
}

std::vector<std::string> sentenceUnits(const std::string& text) {
    std::vector<std::string> units = TranscriptText::sentences(text);
    if (units.empty()) {
        std::string whole = trimmedWhitespace(text);
        if (!whole.empty()) {
            units.push_back(std::move(whole));
        }
    }
    return units;
}

std::vector<SpeechSegment> sentenceSplit(const std::string& text, double startTime, double endTime) {
    const std::vector<std::string> units = sentenceUnits(text);
    if (units.size() < 2) {
        return {{startTime, endTime, text}};
    }
    std::size_t total = 0;
    std::vector<std::size_t> weights;
    for (const std::string& unit : units) {
        weights.push_back(TranscriptText::visibleLength(unit));
        total += weights.back();
    }
    const double divisor = total < 2 ? 1.0 : static_cast<double>(total);
    const double span = std::max(endTime - startTime, minimumChunkSpan);
    std::vector<SpeechSegment> pieces;
    double cursor = startTime;
    for (std::size_t index = 0; index < units.size(); ++index) {
        const double duration =
            index + 1 == units.size() ? endTime - cursor : span * static_cast<double>(weights[index]) / divisor;
        const double next = std::min(cursor + std::max(duration, minimumPieceDuration), endTime);
        pieces.push_back({cursor, std::max(cursor, next), units[index]});
        cursor = next;
    }
    return pieces;
}

}  // namespace

std::vector<SpeechSegment> normalize(const SpeechTranscriptionResult& result, double startTime, double endTime) {
    const std::string text = trimmedWhitespace(result.text);
    if (text.empty()) {
        return {};
    }
    const double end = endTime > startTime + minimumChunkSpan ? endTime : startTime + minimumChunkSpan;
    const std::vector<SpeechSegment> timed = timedSegments(result.segments, startTime, end);
    if (timed.empty() || isFragmented(timed)) {
        return sentenceSplit(text, startTime, end);
    }
    std::vector<SpeechSegment> merged = mergeAdjacentSegments(timed);
    if (isFragmented(merged)) {
        return sentenceSplit(text, startTime, end);
    }
    return merged;
}

}  // namespace tandrel::MicTurnNormalizer
