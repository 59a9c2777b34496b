#include "TandrelApp/Transcripts/TranscriptReconciler.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "MeetingPolicyKit/Speakers/TranscriptTextNormalizer.hpp"
#include "TandrelApp/Transcripts/TranscriptText.hpp"

namespace tandrel::TranscriptReconciler {

namespace {

enum class Source { mic, system };

struct WindowCandidate {
    Source source;
    SpeechSegment segment;
    double paddedStart;
    double paddedEnd;
};

struct OverlapWindow {
    double start;
    double end;
    std::vector<SpeechSegment> micTurns;
    std::vector<SpeechSegment> systemTurns;
};

std::vector<SpeechSegment> sortedSegments(std::vector<SpeechSegment> segments)
{
    std::stable_sort(segments.begin(), segments.end(), [](const SpeechSegment& a, const SpeechSegment& b) {
        if (a.start != b.start) {
            return a.start < b.start;
        }
        return a.text < b.text;
    });
    return segments;
}

std::vector<SpeechSegment> mergeReadableSegments(const std::vector<SpeechSegment>& segments)
{
    std::vector<SpeechSegment> merged;
    for (const SpeechSegment& segment : sortedSegments(segments)) {
        if (merged.empty() || segment.start - merged.back().end > 0.35) {
            merged.push_back(segment);
            continue;
        }
        SpeechSegment& last = merged.back();
        last.end = std::max(last.end, segment.end);
        last.text = TranscriptText::joined(last.text, segment.text);
    }
    return merged;
}

std::set<std::string> tokenSet(const std::string& text)
{
    std::set<std::string> tokens;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        if (end > start) {
            tokens.insert(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return tokens;
}

// The length of the union of the segments clipped to [start, end].
double unionOverlapDuration(double start, double end, const std::vector<const SpeechSegment*>& across)
{
    std::vector<std::pair<double, double>> intervals;
    for (const SpeechSegment* segment : across) {
        const double clippedStart = std::max(segment->start, start);
        const double clippedEnd = std::min(segment->end, end);
        if (clippedEnd > clippedStart) {
            intervals.emplace_back(clippedStart, clippedEnd);
        }
    }
    std::sort(intervals.begin(), intervals.end());
    double total = 0;
    double coveredUntil = -1e300;
    for (const auto& [intervalStart, intervalEnd] : intervals) {
        const double from = std::max(intervalStart, coveredUntil);
        if (intervalEnd > from) {
            total += intervalEnd - from;
        }
        coveredUntil = std::max(coveredUntil, intervalEnd);
    }
    return total;
}

std::vector<SpeechSegment> dedupeSystemSegments(const std::vector<SpeechSegment>& segments)
{
    const std::vector<SpeechSegment> sorted = sortedSegments(segments);
    std::vector<std::string> normalized;
    for (const SpeechSegment& segment : sorted) {
        normalized.push_back(TranscriptTextNormalizer::normalized(segment.text));
    }
    std::vector<SpeechSegment> kept;
    for (std::size_t a = 0; a < sorted.size(); ++a) {
        if (normalized[a].empty()) {
            continue;
        }
        const SpeechSegment& segment = sorted[a];
        const double duration = std::max(segment.end - segment.start, 0.1);
        const bool isShort = TranscriptText::visibleLength(segment.text) <= 11;
        const std::set<std::string> ownTokens = tokenSet(normalized[a]);
        bool duplicate = false;
        for (std::size_t b = 0; b < sorted.size() && isShort && !duplicate; ++b) {
            if (b == a || normalized[b].empty()) {
                continue;
            }
            const double covered = unionOverlapDuration(segment.start, segment.end, {&sorted[b]});
            if (covered / duration < 0.5) {
                continue;
            }
            bool similar = normalized[b].find(normalized[a]) != std::string::npos;
            if (!similar && !ownTokens.empty()) {
                const std::set<std::string> otherTokens = tokenSet(normalized[b]);
                std::size_t shared = 0;
                for (const std::string& token : ownTokens) {
                    shared += otherTokens.contains(token) ? 1 : 0;
                }
                similar = static_cast<double>(shared) / static_cast<double>(ownTokens.size()) >= 0.67;
            }
            duplicate = similar;
        }
        if (!duplicate) {
            kept.push_back(segment);
        }
    }
    return kept;
}

std::vector<OverlapWindow> buildWindows(const std::vector<SpeechSegment>& micTurns,
                                        const std::vector<SpeechSegment>& systemTurns)
{
    std::vector<WindowCandidate> candidates;
    for (const SpeechSegment& segment : micTurns) {
        candidates.push_back({Source::mic, segment, segment.start - 0.25, segment.end + 0.25});
    }
    for (const SpeechSegment& segment : systemTurns) {
        candidates.push_back({Source::system, segment, segment.start - 0.25, segment.end + 0.25});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const WindowCandidate& a, const WindowCandidate& b) {
        if (a.paddedStart != b.paddedStart) {
            return a.paddedStart < b.paddedStart;
        }
        return a.paddedEnd < b.paddedEnd;
    });
    std::vector<OverlapWindow> windows;
    const auto close = [](OverlapWindow& window) {
        window.micTurns = sortedSegments(std::move(window.micTurns));
        window.systemTurns = sortedSegments(std::move(window.systemTurns));
    };
    for (const WindowCandidate& candidate : candidates) {
        if (windows.empty() || candidate.paddedStart > windows.back().end) {
            if (!windows.empty()) {
                close(windows.back());
            }
            windows.push_back({candidate.paddedStart, candidate.paddedEnd, {}, {}});
        } else {
            windows.back().end = std::max(windows.back().end, candidate.paddedEnd);
        }
        auto& list = candidate.source == Source::mic ? windows.back().micTurns : windows.back().systemTurns;
        list.push_back(candidate.segment);
    }
    if (!windows.empty()) {
        close(windows.back());
    }
    return windows;
}

std::pair<std::vector<SpeechSegment>, std::vector<SpeechSegment>> reconcile(const OverlapWindow& window)
{
    std::vector<SpeechSegment> mic = mergeReadableSegments(window.micTurns);
    std::vector<SpeechSegment> system = sortedSegments(dedupeSystemSegments(window.systemTurns));
    if (!mic.empty() && !system.empty()) {
        std::erase_if(mic, [](const SpeechSegment& segment) {
            return TranscriptTextNormalizer::normalized(segment.text).empty();
        });
        mic = mergeReadableSegments(mic);
    }
    return {std::move(mic), std::move(system)};
}

}  // namespace

ReconciledTranscriptInputs reconcile(const std::vector<SpeechSegment>& micTurns,
                                     const std::vector<SpeechSegment>& systemSegments,
                                     const std::optional<std::vector<TimedSpeakerSegment>>& diarizationSegments)
{
    const std::vector<SpeechSegment> mic = mergeReadableSegments(sortedSegments(micTurns));
    const std::vector<SpeechSegment> system = sortedSegments(dedupeSystemSegments(systemSegments));
    ReconciledTranscriptInputs result;
    for (const OverlapWindow& window : buildWindows(mic, system)) {
        auto [windowMic, windowSystem] = reconcile(window);
        result.micSegments.insert(result.micSegments.end(), windowMic.begin(), windowMic.end());
        result.systemSegments.insert(result.systemSegments.end(), windowSystem.begin(), windowSystem.end());
    }
    result.micSegments = sortedSegments(std::move(result.micSegments));
    result.systemSegments = sortedSegments(std::move(result.systemSegments));
    result.diarizationSegments = diarizationSegments;
    return result;
}

}  // namespace tandrel::TranscriptReconciler
