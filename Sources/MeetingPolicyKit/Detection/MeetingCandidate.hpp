#pragma once

#include "MeetingPolicyKit/Detection/CalendarEventContext.hpp"
#include "MeetingPolicyKit/Detection/DetectionDate.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tandrel {

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// The one meeting detection believes is happening.
struct MeetingCandidate {
    // The meeting service; stored as its raw text.
    enum class Platform { googleMeet, zoom, teams, webex, facetime, slack, whatsApp, unknown };

    // A signal that supports the candidate; stored as its raw text (the case name).
    enum class Evidence {
        micActive,
        cameraActive,
        browserURL,
        calendarEvent,
        foregroundApp,
        dedicatedApp,
        audioInputProcess,
    };

    // An absent `suppressionID` stores `id`.
    MeetingCandidate(std::string id, Platform platform, std::string appName, std::optional<std::string> url,
                     std::set<Evidence> evidence, DetectionDate startedAt, std::optional<std::string> meetingTitle,
                     std::optional<CalendarEventContext> calendarEvent, std::optional<std::string> sourceBundleID,
                     std::optional<std::int32_t> sourcePID, std::optional<std::string> suppressionID);

    std::string id;  // the prompt is keyed by it
    Platform platform;
    std::string appName;             // the hosting application or browser, "Meeting" when none is known
    std::optional<std::string> url;  // only for candidates built from a browser tab
    std::set<Evidence> evidence;
    DetectionDate startedAt;  // the `now` of the snapshot it was resolved from
    std::optional<std::string> meetingTitle;
    std::optional<CalendarEventContext> calendarEvent;
    std::optional<std::string> sourceBundleID;
    std::optional<std::int32_t> sourcePID;
    std::string suppressionID;  // what a dismissal of the prompt suppresses

    // The second line of the meeting prompt: the meeting title, else the platform's display name,
    // else (for an unknown platform) the application's name.
    std::string subtitle() const;

    bool hasEvidence(Evidence kind) const { return evidence.contains(kind); }

    // The same meeting resolved at two moments compares equal: `startedAt` takes no part.
    friend bool operator==(const MeetingCandidate& lhs, const MeetingCandidate& rhs);
};

std::string_view rawValue(MeetingCandidate::Platform platform);
std::string_view rawValue(MeetingCandidate::Evidence evidence);
std::string_view displayName(MeetingCandidate::Platform platform);

template <>
std::optional<MeetingCandidate::Platform> fromRawValue<MeetingCandidate::Platform>(std::string_view raw);
template <>
std::optional<MeetingCandidate::Evidence> fromRawValue<MeetingCandidate::Evidence>(std::string_view raw);

}  // namespace tandrel
