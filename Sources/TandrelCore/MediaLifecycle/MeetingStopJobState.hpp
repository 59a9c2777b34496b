#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// Where a stop job stands; stored as its raw text.
enum class MeetingStopJobState { promoting, ready, claimed, completed };

template <>
struct RawValueCases<MeetingStopJobState> {
    static constexpr RawValueTable<MeetingStopJobState, 4> table{{
        {MeetingStopJobState::promoting, "promoting"},
        {MeetingStopJobState::ready, "ready"},
        {MeetingStopJobState::claimed, "claimed"},
        {MeetingStopJobState::completed, "completed"},
    }};
};

inline constexpr auto allMeetingStopJobStates = allCases<MeetingStopJobState>();

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingStopJobState> fromRawValue<MeetingStopJobState>(std::string_view raw) {
    return caseWithRawValue<MeetingStopJobState>(raw);
}

}  // namespace tandrel
