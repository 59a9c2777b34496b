#pragma once

#include <optional>
#include <string_view>

namespace tandrel {

// The state of a media deletion outbox entry; a resolved entry stays for good and bars its path.
enum class MeetingMediaDeletionOutboxState { pending, claimed, resolved };

constexpr std::string_view rawValue(MeetingMediaDeletionOutboxState value) {
    switch (value) {
        case MeetingMediaDeletionOutboxState::pending: return "pending";
        case MeetingMediaDeletionOutboxState::claimed: return "claimed";
        case MeetingMediaDeletionOutboxState::resolved: return "resolved";
    }
    return {};
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingMediaDeletionOutboxState> fromRawValue<MeetingMediaDeletionOutboxState>(std::string_view raw) {
    if (raw == "pending") return MeetingMediaDeletionOutboxState::pending;
    if (raw == "claimed") return MeetingMediaDeletionOutboxState::claimed;
    if (raw == "resolved") return MeetingMediaDeletionOutboxState::resolved;
    return std::nullopt;
}

}  // namespace tandrel
