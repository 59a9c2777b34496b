#pragma once

#include <vector>

#include "MeetingPolicyKit/Speakers/AttributableSegment.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerTurn.hpp"

// Time measures shared by the two attribution strategies.
namespace tandrel::SpanGeometry {

// The span's end, but at least 0.1 s after its start.
inline double effectiveEnd(const AttributableSegment& span) { return span.end > span.start + 0.1 ? span.end : span.start + 0.1; }

inline double midpoint(const AttributableSegment& span) { return (span.start + effectiveEnd(span)) / 2; }

// How far `time` lies outside `turn`; 0 inside it.
inline double distance(double time, const SpeakerTurn& turn) {
    if (time < turn.start) {
        return turn.start - time;
    }
    if (time > turn.end) {
        return time - turn.end;
    }
    return 0;
}

struct NearestTurn {
    const SpeakerTurn* turn;
    double distance;
};

// The first turn (in the given order) with the smallest distance to `time`; `turns` is not empty.
inline NearestTurn nearestTurn(double time, const std::vector<SpeakerTurn>& turns) {
    NearestTurn nearest{&turns.front(), distance(time, turns.front())};
    for (const SpeakerTurn& turn : turns) {
        if (const double candidate = distance(time, turn); candidate < nearest.distance) {
            nearest = NearestTurn{&turn, candidate};
        }
    }
    return nearest;
}

// Turns sorted by start; equal starts keep their order.
std::vector<SpeakerTurn> sortedByStart(std::vector<SpeakerTurn> turns);

}  // namespace tandrel::SpanGeometry
