#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TandrelCore/Foundation/Date.hpp"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
class TimeZone;
U_NAMESPACE_END

namespace tandrel {

// The library's date filter, in the order the date menu lists it.
enum class MeetingBrowserFilter { all, last2Days, lastWeek, last2Weeks, lastMonth, last3Months };
// The library's sort order.
enum class MeetingBrowserSort { newestFirst, oldestFirst };

std::string_view rawValue(MeetingBrowserFilter filter);
std::optional<MeetingBrowserFilter> meetingBrowserFilterFromRawValue(std::string_view raw);
// "All time", "Last 2 days", ...
std::string_view menuTitle(MeetingBrowserFilter filter);
std::string_view rawValue(MeetingBrowserSort sort);
std::optional<MeetingBrowserSort> meetingBrowserSortFromRawValue(std::string_view raw);
// "Newest first", "Oldest first".
std::string_view menuTitle(MeetingBrowserSort sort);

// The calendar the library counts days, weeks and months in: a time zone and a locale (for day
// titles). A value; each operation makes its own ICU calendar from it.
struct MeetingLibraryCalendar {
    std::string timeZoneID;  // an Olson id, "UTC", ...
    std::string localeID;    // "en_US", "de_DE", ...

    // The user's calendar as it stands now: the host's current time zone (read afresh, so a change
    // of zone while running is seen) and the default locale.
    static MeetingLibraryCalendar current();

    std::unique_ptr<icu::TimeZone> timeZone() const;
    // A Gregorian calendar in this zone and locale, set to `date`; never null.
    std::unique_ptr<icu::Calendar> calendarAt(Date date) const;
    // Midnight of the local day of `date`.
    Date startOfDay(Date date) const;
    // The same with a calendar of this zone made once by the caller, for loops over many dates.
    static Date startOfDay(icu::Calendar& calendar, Date date);
    // `date` with `amount` of the ICU calendar field added (days, months), the day of the month
    // clamped as the calendar does; none when the calendar cannot compute it.
    std::optional<Date> adding(int field, int amount, Date date) const;
    // Whole days from `from` to `to` as the calendar counts them; none when it cannot.
    std::optional<int> wholeDaysBetween(Date from, Date to) const;
};

// The library's date texts and the filters worth offering. Stateless.
struct MeetingBrowserLogic {
    // The one parser of stored meeting dates. Accepts exactly five forms:
    //   2024-05-06T09:10:11.123Z, 2024-05-06T09:10:11Z (or with a +HH:MM/-HH:MM offset);
    //   2024-05-06T09:10:11.123456, 2024-05-06T09:10:11 (wall-clock time in `zone`);
    //   2024-05-06 09:10:11 (UTC, the database's own form).
    // Anything else (also out-of-range fields) gives none.
    static std::optional<Date> parseDate(std::string_view text, const icu::TimeZone& zone);
    // The same in the host's time zone as it is at this call.
    static std::optional<Date> parseDate(std::string_view text);

    // `all`, then last2Days .. last3Months while the library's oldest meeting is more than 0, 2,
    // 7, 14 and 30 whole days old.
    static std::vector<MeetingBrowserFilter> availableFilters(std::optional<Date> oldestDate, Date now,
                                                              const MeetingLibraryCalendar& calendar);
};

}  // namespace tandrel
