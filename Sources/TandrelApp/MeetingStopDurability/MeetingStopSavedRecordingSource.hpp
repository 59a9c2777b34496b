#pragma once

#include <algorithm>
#include <array>

#include "TandrelCore/MediaLifecycle/MeetingStopMediaRole.hpp"

namespace tandrel {

// The medium a stop saves as the user's recording: the merged recording, else the fullest single
// channel, else what the last chunks hold.
inline constexpr std::array<MeetingStopMediaRole, 5> kSavedRecordingRolePreference{
    MeetingStopMediaRole::retainedAudio, MeetingStopMediaRole::rawMic, MeetingStopMediaRole::systemAudio,
    MeetingStopMediaRole::lastMicChunk, MeetingStopMediaRole::lastSystemChunk};

// The first item of the most preferred role, or null when no item has one of those roles.
template <class Items, class RoleOf>
auto preferredSavedRecordingSource(const Items& items, RoleOf roleOf) -> decltype(&*std::begin(items))
{
    for (const MeetingStopMediaRole role : kSavedRecordingRolePreference) {
        const auto found = std::find_if(std::begin(items), std::end(items), [&](const auto& item) { return roleOf(item) == role; });
        if (found != std::end(items)) {
            return &*found;
        }
    }
    return nullptr;
}

}  // namespace tandrel
