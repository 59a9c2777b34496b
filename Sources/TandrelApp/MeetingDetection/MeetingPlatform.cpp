#include "TandrelApp/MeetingDetection/MeetingPlatform.hpp"

#include <QUrl>

#include "TandrelApp/Calendar/MeetingServiceDomains.hpp"

namespace tandrel {

std::string_view displayName(MeetingPlatform platform) {
    switch (platform) {
    case MeetingPlatform::zoom: return "Zoom";
    case MeetingPlatform::googleMeet: return "Google Meet";
    case MeetingPlatform::teams: return "Teams";
    case MeetingPlatform::slack: return "Slack";
    case MeetingPlatform::webex: return "Webex";
    case MeetingPlatform::facetime: return "FaceTime";
    }
    return "";
}

std::string_view fallbackIconName(MeetingPlatform platform) {
    switch (platform) {
    case MeetingPlatform::teams: return "system-users";
    case MeetingPlatform::slack: return "mail-message-new";
    default: return "camera-video";
    }
}

std::optional<MeetingPlatform> meetingPlatform(MeetingCandidate::Platform platform) {
    using Platform = MeetingCandidate::Platform;
    switch (platform) {
    case Platform::googleMeet: return MeetingPlatform::googleMeet;
    case Platform::zoom: return MeetingPlatform::zoom;
    case Platform::teams: return MeetingPlatform::teams;
    case Platform::webex: return MeetingPlatform::webex;
    case Platform::facetime: return MeetingPlatform::facetime;
    case Platform::slack: return MeetingPlatform::slack;
    case Platform::whatsApp:
    case Platform::unknown: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<MeetingPlatform> detectMeetingPlatform(std::string_view url) {
    const QString host = QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))).host().toLower();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    const std::string h = host.toStdString();
    namespace domains = MeetingServiceDomains;
    if (h.ends_with(domains::zoom)) {
        return MeetingPlatform::zoom;
    }
    if (h == domains::googleMeet) {
        return MeetingPlatform::googleMeet;
    }
    if (h.ends_with(domains::teams)) {
        return MeetingPlatform::teams;
    }
    if (h.ends_with(domains::webex)) {
        return MeetingPlatform::webex;
    }
    if (h == domains::faceTime) {
        return MeetingPlatform::facetime;
    }
    return std::nullopt;
}

}  // namespace tandrel
