#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// The state of a media deletion outbox entry; a resolved entry stays for good and bars its path.
enum class MeetingMediaDeletionOutboxState { pending, claimed, resolved };

template <>
struct RawValueCases<MeetingMediaDeletionOutboxState> {
    static constexpr RawValueTable<MeetingMediaDeletionOutboxState, 3> table{{
        {MeetingMediaDeletionOutboxState::pending, "pending"},
        {MeetingMediaDeletionOutboxState::claimed, "claimed"},
        {MeetingMediaDeletionOutboxState::resolved, "resolved"},
    }};
};

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingMediaDeletionOutboxState> fromRawValue<MeetingMediaDeletionOutboxState>(std::string_view raw) {
    return caseWithRawValue<MeetingMediaDeletionOutboxState>(raw);
}

}  // namespace tandrel
