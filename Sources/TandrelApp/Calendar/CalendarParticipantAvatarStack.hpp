#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"

namespace tandrel {

// The row of overlapping avatars of a recorded meeting's invitees, apart from drawing: initials,
// faded declined invitees, the overflow count and the description read aloud and shown as the
// tooltip. Pure.
class CalendarParticipantAvatarStack {
public:
    struct Presentation {
        std::optional<std::string> displayName;
        bool isDeclined = false;
        std::string responseLabel;
    };
    struct Avatar {
        std::string initial;        // upper case; "?" without a name
        bool isDeclined = false;    // drawn at opacity 0.45
        std::size_t colorIndex = 0; // teal, pink, orange, blue, yellow, then again
        std::size_t zIndex = 0;     // the first lies on top
    };

    CalendarParticipantAvatarStack(const std::vector<MeetingCalendarParticipantSnapshot>& persistedParticipants,
                                   std::size_t maximumVisible);

    const std::vector<Presentation>& participants() const { return participants_; }
    std::vector<Avatar> avatars() const;
    // "+N" for the invitees without an avatar; none when all are visible.
    std::optional<std::string> overflowText() const;
    // "Alex, accepted, Unknown invitee, declined"
    std::string description() const;

private:
    std::vector<Presentation> participants_;
    std::size_t maximumVisible_;
};

}  // namespace tandrel
