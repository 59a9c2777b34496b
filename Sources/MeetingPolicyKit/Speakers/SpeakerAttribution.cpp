#include "MeetingPolicyKit/Speakers/SpeakerAttribution.hpp"

#include <algorithm>
#include <map>

#include "MeetingPolicyKit/Speakers/SpanGeometry.hpp"

namespace tandrel::SpeakerAttribution {

namespace {

Assignment byOverlap(const std::map<std::string, double>& overlaps, const std::optional<std::string>& previous,
                     const SpeakerAttributionConfig& config) {
    std::vector<std::pair<std::string, double>> ranked(overlaps.begin(), overlaps.end());
    // The map already orders keys ascending, so a stable sort by overlap breaks ties by key.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& left, const auto& right) { return left.second > right.second; });
    const double best = ranked[0].second;
    const double runnerUp = ranked.size() > 1 ? ranked[1].second : 0;
    if ((best - runnerUp) / best >= config.ambiguityMarginRatio) {
        return Assignment{ranked[0].first, true};
    }
    if (previous && overlaps.contains(*previous)) {
        return Assignment{previous, false};
    }
    return Assignment{ranked[0].first, false};
}

Assignment byNearestTurn(double midpoint, const std::vector<SpeakerTurn>& turns, const std::optional<std::string>& previous,
                         const SpeakerAttributionConfig& config) {
    const SpanGeometry::NearestTurn nearest = SpanGeometry::nearestTurn(midpoint, turns);
    if (nearest.distance > config.nearestFallbackMaxGap) {
        return Assignment{std::nullopt, false};
    }
    if (previous && *previous != nearest.turn->speakerKey &&
        std::any_of(turns.begin(), turns.end(), [&](const SpeakerTurn& turn) {
            return turn.speakerKey == *previous && SpanGeometry::distance(midpoint, turn) <= config.nearestFallbackMaxGap;
        })) {
        return Assignment{previous, false};
    }
    return Assignment{nearest.turn->speakerKey, false};
}

}  // namespace

std::vector<Assignment> assign(const std::vector<AttributableSegment>& segments, const std::vector<SpeakerTurn>& turns,
                               const SpeakerAttributionConfig& config) {
    if (turns.empty()) {
        return std::vector<Assignment>(segments.size(), Assignment{std::nullopt, false});
    }
    const std::vector<SpeakerTurn> sortedTurns = SpanGeometry::sortedByStart(turns);
    std::vector<Assignment> assignments;
    assignments.reserve(segments.size());
    std::optional<std::string> previous;
    for (const AttributableSegment& segment : segments) {
        const double end = SpanGeometry::effectiveEnd(segment);
        std::map<std::string, double> overlaps;
        for (const SpeakerTurn& turn : sortedTurns) {
            const double overlap = std::min(turn.end, end) - std::max(turn.start, segment.start);
            if (overlap > 0) {
                overlaps[turn.speakerKey] += overlap;
            }
        }
        Assignment assignment = overlaps.empty()
                                    ? byNearestTurn(SpanGeometry::midpoint(segment), sortedTurns, previous, config)
                                    : byOverlap(overlaps, previous, config);
        if (assignment.speakerKey) {
            previous = assignment.speakerKey;
        }
        assignments.push_back(std::move(assignment));
    }
    return assignments;
}

Stats stats(const std::vector<Assignment>& assignments) {
    Stats result;
    result.total = static_cast<std::int64_t>(assignments.size());
    for (const Assignment& assignment : assignments) {
        if (!assignment.speakerKey) {
            ++result.unattributed;
        } else if (assignment.confident) {
            ++result.confident;
        } else {
            ++result.ambiguous;
        }
    }
    return result;
}

}  // namespace tandrel::SpeakerAttribution
