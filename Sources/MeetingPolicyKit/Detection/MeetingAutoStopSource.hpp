#pragma once

#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// The meeting an armed recording belongs to.
struct MeetingAutoStopSource {
    std::optional<std::string> candidateID;    // the candidate's `id`, or the meeting link's `id`
    std::optional<std::string> suppressionID;  // the candidate's `suppressionID`, or the link's `id`
    std::optional<std::string> normalizedURL;  // the candidate's `url`, or the link's `url`
    std::optional<std::string> sourceBundleID;
    bool hasObservedCandidate;  // made from, or refined with, a detected candidate

    // A source with every field taken from `candidate`.
    static MeetingAutoStopSource fromCandidate(const MeetingCandidate& candidate);

    // A source for a calendar event's meeting link; none when the link is not a recognised
    // meeting link. It has no application until a matching candidate refines it.
    static std::optional<MeetingAutoStopSource> fromMeetingURL(std::string_view meetingURL);

    // This source completed from `candidate`: what the source knows is kept, except that the
    // candidate's own suppression identity replaces the source's.
    MeetingAutoStopSource refined(const MeetingCandidate& candidate) const;

    friend bool operator==(const MeetingAutoStopSource&, const MeetingAutoStopSource&) = default;
};

}  // namespace tandrel
