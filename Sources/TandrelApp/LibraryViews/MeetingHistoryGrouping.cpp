#include "TandrelApp/LibraryViews/MeetingHistoryGrouping.hpp"

#include <unicode/timezone.h>

#include <algorithm>

namespace tandrel {

std::vector<MeetingHistorySection> MeetingHistoryGrouping::sections(const std::vector<MeetingRecord>& meetings, Date now,
                                                                    const MeetingLibraryCalendar& calendar)
{
    const std::unique_ptr<icu::TimeZone> zone = calendar.timeZone();
    std::vector<MeetingLibraryGrouping::DatedMeeting> dated;
    std::vector<MeetingRecord> undated;
    for (const MeetingRecord& meeting : meetings) {
        if (const std::optional<Date> date = MeetingBrowserLogic::parseDate(meeting.startTime, *zone)) {
            dated.push_back({meeting, *date});
        } else {
            undated.push_back(meeting);
        }
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto& left, const auto& right) { return left.date > right.date; });
    std::vector<MeetingHistorySection> sections = MeetingLibraryGrouping::sections(dated, now, calendar);
    if (!undated.empty()) {
        sections.push_back({"undated", "Earlier", std::move(undated)});
    }
    return sections;
}

}  // namespace tandrel
