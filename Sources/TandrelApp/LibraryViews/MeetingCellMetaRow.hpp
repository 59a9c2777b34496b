#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/LibraryViews/MeetingBrowserLogic.hpp"

namespace tandrel {

// The line of secondary facts under a meeting's title in every meeting row, as texts: the view
// draws each present group with a dot between neighbours. A value.
struct MeetingCellMetaRow {
    std::optional<std::string> datePrefix;  // shown only when not empty
    std::optional<std::string> timeLabel;   // "HH:mm" of the start in the calendar's zone; none when it does not parse
    std::string durationLabel;              // always present
    std::optional<std::string> typeLabel;   // the template name trimmed; none when blank
    int participantCount = 0;               // the names themselves are never shown
    bool showsRecording = false;

    struct Input {
        std::string startTime;
        double durationSeconds = 0;
        std::optional<std::string> templateName;
        std::size_t participantCount = 0;
        bool showsRecording = false;
        std::optional<std::string> datePrefix;
    };
    static MeetingCellMetaRow make(const Input& input, const MeetingLibraryCalendar& calendar);

    // The present groups in order, for the row's accessible description ("09:15 · 3m · Standup · 2
    // participants · Recording available").
    std::string spokenText() const;

    bool operator==(const MeetingCellMetaRow&) const = default;
};

}  // namespace tandrel
