#include "MeetingPolicyKit/Speakers/SpeakerSampleSelection.hpp"

#include <algorithm>

namespace tandrel::SpeakerSampleSelection {

namespace {

struct Run {
    double start;
    double end;

    double length() const { return end - start; }
};

}  // namespace

std::optional<Selection> cleanestSample(const std::vector<SpeakerSampleSegment>& segments, std::string_view clusterKey,
                                        const Config& config) {
    std::vector<const SpeakerSampleSegment*> kept;
    for (const SpeakerSampleSegment& segment : segments) {
        if (segment.clusterKey == clusterKey && segment.end > segment.start) {
            kept.push_back(&segment);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const SpeakerSampleSegment* left, const SpeakerSampleSegment* right) {
        return left->start < right->start;
    });
    std::vector<Run> runs;
    for (const SpeakerSampleSegment* segment : kept) {
        if (!runs.empty() && segment->start - runs.back().end <= config.maxGapSeconds) {
            runs.back().end = std::max(runs.back().end, segment->end);
        } else {
            runs.push_back(Run{segment->start, segment->end});
        }
    }
    if (runs.empty()) {
        return std::nullopt;
    }
    Run best = runs.front();
    for (const Run& run : runs) {
        if (run.length() > best.length()) {
            best = run;
        }
    }
    if (config.minDurationSeconds > best.length()) {
        return std::nullopt;
    }
    return Selection{best.start, std::min(best.start + config.targetDurationSeconds, best.end), best.length()};
}

}  // namespace tandrel::SpeakerSampleSelection
