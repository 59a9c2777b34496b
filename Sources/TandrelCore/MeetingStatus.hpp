#pragma once

#include <optional>
#include <string_view>

namespace tandrel {

// Where a meeting is in its life; stored as its raw text.
enum class MeetingStatus { recording, processing, completed, noteOnly, failed };

constexpr std::string_view rawValue(MeetingStatus status) {
    switch (status) {
        case MeetingStatus::recording: return "recording";
        case MeetingStatus::processing: return "processing";
        case MeetingStatus::completed: return "completed";
        case MeetingStatus::noteOnly: return "note_only";
        case MeetingStatus::failed: return "failed";
    }
    return "completed";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

template <>
constexpr std::optional<MeetingStatus> fromRawValue<MeetingStatus>(std::string_view raw) {
    for (MeetingStatus status : {MeetingStatus::recording, MeetingStatus::processing, MeetingStatus::completed,
                                 MeetingStatus::noteOnly, MeetingStatus::failed}) {
        if (rawValue(status) == raw) {
            return status;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
