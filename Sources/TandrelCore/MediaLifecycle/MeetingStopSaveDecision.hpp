#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// Whether a stopped meeting keeps its retained recording as its saved recording.
enum class MeetingStopSaveDecision { save, discard };

template <>
struct RawValueCases<MeetingStopSaveDecision> {
    static constexpr RawValueTable<MeetingStopSaveDecision, 2> table{{
        {MeetingStopSaveDecision::save, "save"},
        {MeetingStopSaveDecision::discard, "discard"},
    }};
};

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingStopSaveDecision> fromRawValue<MeetingStopSaveDecision>(std::string_view raw) {
    return caseWithRawValue<MeetingStopSaveDecision>(raw);
}

}  // namespace tandrel
