#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Speakers/AttributableSegment.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerAttributionConfig.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerTurn.hpp"

// Overlap-based attribution of transcript spans to diarization turns that may overlap one
// another. Pure; safe on any thread.
namespace tandrel::SpeakerAttribution {

// The speaker chosen for one span (absent when unattributed) and whether the choice is confident.
struct Assignment {
    std::optional<std::string> speakerKey;
    bool confident = false;

    bool operator==(const Assignment&) const = default;
};

struct Stats {
    std::int64_t total = 0;
    std::int64_t confident = 0;
    std::int64_t ambiguous = 0;
    std::int64_t unattributed = 0;

    bool operator==(const Stats&) const = default;
};

// One assignment per segment, in input order. The speaker with the most overlap wins, confidently
// when it leads the runner-up by `ambiguityMarginRatio`; a close call stays with the previous
// segment's speaker when that one overlaps too. A segment no turn overlaps takes the nearest turn
// within `nearestFallbackMaxGap` of its midpoint, preferring the previous speaker when one of its
// turns is that close as well.
std::vector<Assignment> assign(const std::vector<AttributableSegment>& segments, const std::vector<SpeakerTurn>& turns,
                               const SpeakerAttributionConfig& config);

Stats stats(const std::vector<Assignment>& assignments);

}  // namespace tandrel::SpeakerAttribution
