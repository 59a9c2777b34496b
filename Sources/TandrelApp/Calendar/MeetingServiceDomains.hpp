#pragma once

#include <string_view>

namespace tandrel {

// The public domains on which the six recognised meeting services serve their join links. The
// calendar's meeting-link rules and the meeting notice's platform badge match the same names.
namespace MeetingServiceDomains {

// Any host ending in it (us02web.zoom.us).
inline constexpr std::string_view zoom = "zoom.us";
// The host itself.
inline constexpr std::string_view googleMeet = "meet.google.com";
// The host itself.
inline constexpr std::string_view teams = "teams.microsoft.com";
// Any host ending in it (acme.webex.com).
inline constexpr std::string_view webex = "webex.com";
// Any host ending in it (chime.aws, app.chime.aws).
inline constexpr std::string_view chime = "chime.aws";
// The host itself.
inline constexpr std::string_view faceTime = "facetime.apple.com";

}  // namespace MeetingServiceDomains

}  // namespace tandrel
