#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"

namespace tandrel {

// The meeting services whose icon decorates the action pill of a notice.
enum class MeetingPlatform { zoom, googleMeet, teams, slack, webex, facetime };

std::string_view displayName(MeetingPlatform platform);
// The freedesktop icon name shown when the platform has no image of its own.
std::string_view fallbackIconName(MeetingPlatform platform);
// None for WhatsApp and unknown platforms.
std::optional<MeetingPlatform> meetingPlatform(MeetingCandidate::Platform platform);
// By the host of a link, lower-cased: the Zoom domain as a plain suffix, the Google Meet host
// exactly, the Teams host as a suffix, the Webex domain as a suffix, the FaceTime host exactly.
// None without a host or for any other host.
std::optional<MeetingPlatform> detectMeetingPlatform(std::string_view url);

}  // namespace tandrel
