#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"

#include "MeetingPolicyKit/Detection/DetectionText.hpp"
#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

#include <utility>

namespace tandrel {

namespace {

using Platform = MeetingCandidate::Platform;
using Evidence = MeetingCandidate::Evidence;

constexpr RawValueTable<Platform, 8> platformRawValues{{
    {Platform::googleMeet, "googleMeet"},
    {Platform::zoom, "zoom"},
    {Platform::teams, "teams"},
    {Platform::webex, "webex"},
    {Platform::facetime, "facetime"},
    {Platform::slack, "slack"},
    {Platform::whatsApp, "whatsApp"},
    {Platform::unknown, "unknown"},
}};

constexpr RawValueTable<Platform, 8> platformDisplayNames{{
    {Platform::googleMeet, "Google Meet"},
    {Platform::zoom, "Zoom"},
    {Platform::teams, "Teams"},
    {Platform::webex, "Webex"},
    {Platform::facetime, "FaceTime"},
    {Platform::slack, "Slack"},
    {Platform::whatsApp, "WhatsApp"},
    {Platform::unknown, "Meeting"},
}};

constexpr RawValueTable<Evidence, 7> evidenceRawValues{{
    {Evidence::micActive, "micActive"},
    {Evidence::cameraActive, "cameraActive"},
    {Evidence::browserURL, "browserURL"},
    {Evidence::calendarEvent, "calendarEvent"},
    {Evidence::foregroundApp, "foregroundApp"},
    {Evidence::dedicatedApp, "dedicatedApp"},
    {Evidence::audioInputProcess, "audioInputProcess"},
}};

bool sameOptionalText(const std::optional<std::string>& lhs, const std::optional<std::string>& rhs) {
    return lhs.has_value() == rhs.has_value() && (!lhs || canonicallyEqual(*lhs, *rhs));
}

}  // namespace

MeetingCandidate::MeetingCandidate(std::string id_, Platform platform_, std::string appName_,
                                   std::optional<std::string> url_, std::set<Evidence> evidence_,
                                   DetectionDate startedAt_, std::optional<std::string> meetingTitle_,
                                   std::optional<CalendarEventContext> calendarEvent_,
                                   std::optional<std::string> sourceBundleID_, std::optional<std::int32_t> sourcePID_,
                                   std::optional<std::string> suppressionID_)
    : id(std::move(id_)),
      platform(platform_),
      appName(std::move(appName_)),
      url(std::move(url_)),
      evidence(std::move(evidence_)),
      startedAt(startedAt_),
      meetingTitle(std::move(meetingTitle_)),
      calendarEvent(std::move(calendarEvent_)),
      sourceBundleID(std::move(sourceBundleID_)),
      sourcePID(sourcePID_),
      suppressionID(suppressionID_ ? std::move(*suppressionID_) : id) {}

std::string MeetingCandidate::subtitle() const {
    if (meetingTitle) {
        return *meetingTitle;
    }
    if (platform == Platform::unknown) {
        return appName;
    }
    return std::string(displayName(platform));
}

bool operator==(const MeetingCandidate& lhs, const MeetingCandidate& rhs) {
    return canonicallyEqual(lhs.id, rhs.id) && lhs.platform == rhs.platform &&
           canonicallyEqual(lhs.appName, rhs.appName) && sameOptionalText(lhs.url, rhs.url) &&
           lhs.evidence == rhs.evidence && sameOptionalText(lhs.meetingTitle, rhs.meetingTitle) &&
           lhs.calendarEvent == rhs.calendarEvent && lhs.sourceBundleID == rhs.sourceBundleID &&
           lhs.sourcePID == rhs.sourcePID && canonicallyEqual(lhs.suppressionID, rhs.suppressionID);
}

std::string_view rawValue(Platform platform) { return rawValueIn(platformRawValues, platform); }

std::string_view displayName(Platform platform) { return rawValueIn(platformDisplayNames, platform); }

std::string_view rawValue(Evidence evidence) { return rawValueIn(evidenceRawValues, evidence); }

template <>
std::optional<Platform> fromRawValue<Platform>(std::string_view raw) {
    return caseWithRawValueIn(platformRawValues, raw);
}

template <>
std::optional<Evidence> fromRawValue<Evidence>(std::string_view raw) {
    return caseWithRawValueIn(evidenceRawValues, raw);
}

}  // namespace tandrel
