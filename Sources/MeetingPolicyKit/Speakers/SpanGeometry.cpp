#include "MeetingPolicyKit/Speakers/SpanGeometry.hpp"

#include <algorithm>

namespace tandrel::SpanGeometry {

std::vector<SpeakerTurn> sortedByStart(std::vector<SpeakerTurn> turns) {
    std::stable_sort(turns.begin(), turns.end(),
                     [](const SpeakerTurn& left, const SpeakerTurn& right) { return left.start < right.start; });
    return turns;
}

}  // namespace tandrel::SpanGeometry
