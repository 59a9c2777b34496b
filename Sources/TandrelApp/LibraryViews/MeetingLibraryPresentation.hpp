#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/LibraryViews/MeetingBrowserLogic.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

// One day of the library's list.
struct MeetingLibrarySection {
    // The day's local midnight in seconds since 1970, as the shortest decimal text with at least
    // one fractional digit ("1714953600.0"); unique per day.
    std::string id;
    // "Today", "Yesterday" or the locale's weekday, month and day.
    std::string title;
    std::vector<MeetingRecord> meetings;  // display order; never empty

    bool operator==(const MeetingLibrarySection&) const = default;
};

// Cuts a sorted list of dated meetings into days and titles them.
struct MeetingLibraryGrouping {
    struct DatedMeeting {
        MeetingRecord meeting;
        Date date;
    };
    // Days in the order of their first meeting; meetings keep their order within a day.
    static std::vector<MeetingLibrarySection> sections(const std::vector<DatedMeeting>& sorted, Date now,
                                                       const MeetingLibraryCalendar& calendar);
    // "Today" or "Yesterday" (by the calendar's days, not 24 hours), else the locale's weekday,
    // month and day; makes its own formatter.
    static std::string title(Date day, Date now, const MeetingLibraryCalendar& calendar);
};

// What the library's list shows for a filter and a sort: recomputed from the library's rows each
// time, with one date parse per meeting and one sort.
struct MeetingLibraryPresentation {
    // The meetings that pass the filter in display order; under `all` those without a readable
    // start come too, as the oldest.
    std::vector<MeetingRecord> visibleMeetings;
    // The dated visible meetings by day.
    std::vector<MeetingLibrarySection> sections;
    // What the date menu offers; always starts with `all`.
    std::vector<MeetingBrowserFilter> availableFilters;

    static MeetingLibraryPresentation resolve(const std::vector<MeetingRecord>& meetings, MeetingBrowserFilter filter,
                                              MeetingBrowserSort sort, Date now, const MeetingLibraryCalendar& calendar);
};

// The shortest decimal text of `seconds`, with ".0" after a whole number ("1714953600.0").
std::string meetingLibrarySectionID(double seconds);

}  // namespace tandrel
