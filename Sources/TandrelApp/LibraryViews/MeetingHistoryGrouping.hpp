#pragma once

#include <string>
#include <vector>

#include "TandrelApp/LibraryViews/MeetingLibraryPresentation.hpp"

namespace tandrel {

// A day of the previous meetings page (and the people page's history); the same value as a day of
// the library, with the undated meetings in a last section "undated" titled "Earlier".
using MeetingHistorySection = MeetingLibrarySection;

// Groups meetings by day, newest first, for the dashboard. Stateless.
struct MeetingHistoryGrouping {
    // Dated meetings newest first (equal times keep their input order) cut into days, then the
    // meetings whose start does not parse, in input order, under "Earlier".
    static std::vector<MeetingHistorySection> sections(const std::vector<MeetingRecord>& meetings, Date now,
                                                       const MeetingLibraryCalendar& calendar);
    static std::string title(Date day, Date now, const MeetingLibraryCalendar& calendar)
    {
        return MeetingLibraryGrouping::title(day, now, calendar);
    }
};

}  // namespace tandrel
