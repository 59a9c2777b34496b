#include "MeetingPolicyKit/Speakers/WordSpeakerRealigner.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "MeetingPolicyKit/Speakers/SpanGeometry.hpp"

namespace tandrel::WordSpeakerRealigner {

namespace {

using SpeakerAttribution::Assignment;

double distanceToSpeaker(double time, const std::string& speakerKey, const std::vector<SpeakerTurn>& turns) {
    double nearest = std::numeric_limits<double>::max();
    for (const SpeakerTurn& turn : turns) {
        if (turn.speakerKey == speakerKey) {
            nearest = std::min(nearest, SpanGeometry::distance(time, turn));
        }
    }
    return nearest;
}

Assignment byMidpoint(const AttributableSegment& word, const std::vector<SpeakerTurn>& turns,
                      const std::optional<std::string>& lastConfident, double nearestFallbackMaxGap,
                      double continuityTolerance) {
    const double midpoint = SpanGeometry::midpoint(word);
    const auto containing = std::find_if(turns.begin(), turns.end(), [&](const SpeakerTurn& turn) {
        return turn.start <= midpoint && midpoint <= turn.end;
    });
    if (containing != turns.end()) {
        return Assignment{containing->speakerKey, true};
    }
    const SpanGeometry::NearestTurn nearest = SpanGeometry::nearestTurn(midpoint, turns);
    if (nearest.distance > nearestFallbackMaxGap) {
        return Assignment{std::nullopt, false};
    }
    if (!lastConfident || *lastConfident == nearest.turn->speakerKey) {
        return Assignment{nearest.turn->speakerKey, false};
    }
    const double lastSpeakerDistance = distanceToSpeaker(midpoint, *lastConfident, turns);
    const double tolerance = std::max(continuityTolerance, 0.0);
    if (lastSpeakerDistance <= nearestFallbackMaxGap && lastSpeakerDistance <= nearest.distance + tolerance) {
        return Assignment{lastConfident, false};
    }
    return Assignment{nearest.turn->speakerKey, false};
}

}  // namespace

std::vector<Assignment> realign(const std::vector<AttributableSegment>& words, const std::vector<SpeakerTurn>& turns,
                                double nearestFallbackMaxGap, double continuityTolerance) {
    if (turns.empty()) {
        return std::vector<Assignment>(words.size(), Assignment{std::nullopt, false});
    }
    const std::vector<SpeakerTurn> sortedTurns = SpanGeometry::sortedByStart(turns);
    std::vector<Assignment> assignments;
    assignments.reserve(words.size());
    std::optional<std::string> lastConfident;
    for (const AttributableSegment& word : words) {
        Assignment assignment = byMidpoint(word, sortedTurns, lastConfident, nearestFallbackMaxGap, continuityTolerance);
        if (assignment.confident && assignment.speakerKey) {
            lastConfident = assignment.speakerKey;
        }
        assignments.push_back(std::move(assignment));
    }
    return assignments;
}

bool turnsAreExclusive(const std::vector<SpeakerTurn>& turns) {
    if (turns.size() < 2) {
        return true;
    }
    const std::vector<SpeakerTurn> sortedTurns = SpanGeometry::sortedByStart(turns);
    for (std::size_t index = 1; index < sortedTurns.size(); ++index) {
        if (sortedTurns[index].start < sortedTurns[index - 1].end - 1e-9) {
            return false;
        }
    }
    return true;
}

std::int64_t changedCount(const std::vector<Assignment>& from, const std::vector<Assignment>& to) {
    if (from.size() != to.size()) {
        return 0;
    }
    std::int64_t changed = 0;
    for (std::size_t index = 0; index < from.size(); ++index) {
        if (from[index].speakerKey != to[index].speakerKey) {
            ++changed;
        }
    }
    return changed;
}

}  // namespace tandrel::WordSpeakerRealigner
