#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tandrel {

// Where a stop job stands; stored as its raw text.
enum class MeetingStopJobState { promoting, ready, claimed, completed };

inline constexpr std::array<MeetingStopJobState, 4> allMeetingStopJobStates = {
    MeetingStopJobState::promoting, MeetingStopJobState::ready, MeetingStopJobState::claimed,
    MeetingStopJobState::completed};

constexpr std::string_view rawValue(MeetingStopJobState value) {
    switch (value) {
        case MeetingStopJobState::promoting: return "promoting";
        case MeetingStopJobState::ready: return "ready";
        case MeetingStopJobState::claimed: return "claimed";
        case MeetingStopJobState::completed: return "completed";
    }
    return {};
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingStopJobState> fromRawValue<MeetingStopJobState>(std::string_view raw) {
    if (raw == "promoting") return MeetingStopJobState::promoting;
    if (raw == "ready") return MeetingStopJobState::ready;
    if (raw == "claimed") return MeetingStopJobState::claimed;
    if (raw == "completed") return MeetingStopJobState::completed;
    return std::nullopt;
}

}  // namespace tandrel
