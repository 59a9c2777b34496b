#pragma once

#include <cstdint>
#include <string>

namespace tandrel {

// An audio warning of the running meeting, shown as a banner.
struct ActiveMeetingAudioWarning {
    std::int64_t meetingID = 0;
    std::string message;

    bool operator==(const ActiveMeetingAudioWarning&) const = default;
};

}  // namespace tandrel
