#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// Where a meeting is in its life; stored as its raw text.
enum class MeetingStatus { recording, processing, completed, noteOnly, failed };

template <>
struct RawValueCases<MeetingStatus> {
    static constexpr RawValueTable<MeetingStatus, 5> table{{
        {MeetingStatus::recording, "recording"},
        {MeetingStatus::processing, "processing"},
        {MeetingStatus::completed, "completed"},
        {MeetingStatus::noteOnly, "note_only"},
        {MeetingStatus::failed, "failed"},
    }};
};

template <>
constexpr std::optional<MeetingStatus> fromRawValue<MeetingStatus>(std::string_view raw) {
    return caseWithRawValue<MeetingStatus>(raw);
}

}  // namespace tandrel
