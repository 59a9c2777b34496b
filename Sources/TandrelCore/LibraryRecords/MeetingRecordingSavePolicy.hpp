#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// What happens to a meeting's recording when the meeting stops; stored as its raw text.
enum class MeetingRecordingSavePolicy { never, prompt, always };

template <>
struct RawValueCases<MeetingRecordingSavePolicy> {
    static constexpr RawValueTable<MeetingRecordingSavePolicy, 3> table{{
        {MeetingRecordingSavePolicy::never, "never"},
        {MeetingRecordingSavePolicy::prompt, "prompt"},
        {MeetingRecordingSavePolicy::always, "always"},
    }};
};

inline constexpr auto allMeetingRecordingSavePolicies = allCases<MeetingRecordingSavePolicy>();

// Reading any other text gives nothing.
template <>
constexpr std::optional<MeetingRecordingSavePolicy> fromRawValue<MeetingRecordingSavePolicy>(std::string_view raw) {
    return caseWithRawValue<MeetingRecordingSavePolicy>(raw);
}

}  // namespace tandrel
