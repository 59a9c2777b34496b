#include "TandrelApp/LibraryViews/MeetingBrowserLogic.hpp"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <array>
#include <cmath>
#include <limits>

#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {

namespace {

struct BrowserFilterName {
    MeetingBrowserFilter filter;
    std::string_view raw;
    std::string_view title;
};
constexpr std::array browserFilterNames{
    BrowserFilterName{MeetingBrowserFilter::all, "all", "All time"},
    BrowserFilterName{MeetingBrowserFilter::last2Days, "last2Days", "Last 2 days"},
    BrowserFilterName{MeetingBrowserFilter::lastWeek, "lastWeek", "Last week"},
    BrowserFilterName{MeetingBrowserFilter::last2Weeks, "last2Weeks", "Last 2 weeks"},
    BrowserFilterName{MeetingBrowserFilter::lastMonth, "lastMonth", "Last month"},
    BrowserFilterName{MeetingBrowserFilter::last3Months, "last3Months", "Last 3 months"},
};

// Wall-clock fields of a naive or UTC library date.
struct LibraryDateFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    double fraction = 0;
};

bool libraryDateDigits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool libraryDateIsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "yyyy-MM-dd" + separator + "HH:mm:ss", then an optional ".digits" when `fractionAllowed`.
std::optional<LibraryDateFields> libraryDateFields(std::string_view text, char separator, bool fractionAllowed)
{
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != separator || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    LibraryDateFields fields;
    if (!libraryDateDigits(text, 0, 4, fields.year) || !libraryDateDigits(text, 5, 2, fields.month) ||
        !libraryDateDigits(text, 8, 2, fields.day) || !libraryDateDigits(text, 11, 2, fields.hour) ||
        !libraryDateDigits(text, 14, 2, fields.minute) || !libraryDateDigits(text, 17, 2, fields.second)) {
        return std::nullopt;
    }
    if (text.size() > 19) {
        if (!fractionAllowed || text[19] != '.' || text.size() == 20) {
            return std::nullopt;
        }
        double scale = 0.1;
        for (std::size_t i = 20; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            fields.fraction += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    static constexpr std::array<int, 12> monthLengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (fields.year < 1 || fields.month < 1 || fields.month > 12 || fields.day < 1 || fields.hour > 23 ||
        fields.minute > 59 || fields.second > 59) {
        return std::nullopt;
    }
    const int length = monthLengths[static_cast<std::size_t>(fields.month - 1)] +
                       (fields.month == 2 && libraryDateIsLeapYear(fields.year) ? 1 : 0);
    if (fields.day > length) {
        return std::nullopt;
    }
    return fields;
}

std::optional<Date> libraryDateInZone(const LibraryDateFields& fields, const icu::TimeZone& zone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Proleptic Gregorian throughout, as the stored texts are.
    calendar.setGregorianChange(-std::numeric_limits<double>::max(), status);
    calendar.clear();
    calendar.set(fields.year, fields.month - 1, fields.day, fields.hour, fields.minute, fields.second);
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return dateFromSecondsSince1970(millis / 1000.0 + fields.fraction);
}

}  // namespace

std::string_view rawValue(MeetingBrowserFilter filter) { return browserFilterNames[static_cast<std::size_t>(filter)].raw; }

std::string_view menuTitle(MeetingBrowserFilter filter) { return browserFilterNames[static_cast<std::size_t>(filter)].title; }

std::optional<MeetingBrowserFilter> meetingBrowserFilterFromRawValue(std::string_view raw)
{
    for (const BrowserFilterName& name : browserFilterNames) {
        if (name.raw == raw) {
            return name.filter;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(MeetingBrowserSort sort) { return sort == MeetingBrowserSort::newestFirst ? "newestFirst" : "oldestFirst"; }

std::string_view menuTitle(MeetingBrowserSort sort) { return sort == MeetingBrowserSort::newestFirst ? "Newest first" : "Oldest first"; }

std::optional<MeetingBrowserSort> meetingBrowserSortFromRawValue(std::string_view raw)
{
    if (raw == "newestFirst") {
        return MeetingBrowserSort::newestFirst;
    }
    if (raw == "oldestFirst") {
        return MeetingBrowserSort::oldestFirst;
    }
    return std::nullopt;
}

MeetingLibraryCalendar MeetingLibraryCalendar::current()
{
    const std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    host->getID(id);
    std::string zone;
    id.toUTF8String(zone);
    return {zone, icu::Locale::getDefault().getName()};
}

std::unique_ptr<icu::TimeZone> MeetingLibraryCalendar::timeZone() const
{
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)));
}

std::unique_ptr<icu::Calendar> MeetingLibraryCalendar::calendarAt(Date date) const
{
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(timeZone().release(), icu::Locale(localeID.c_str()), status);
    calendar->setTime(secondsSince1970(date) * 1000.0, status);
    return calendar;
}

Date MeetingLibraryCalendar::startOfDay(Date date) const { return startOfDay(*calendarAt(date), date); }

Date MeetingLibraryCalendar::startOfDay(icu::Calendar& calendar, Date date)
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(secondsSince1970(date) * 1000.0, status);
    const int year = calendar.get(UCAL_EXTENDED_YEAR, status);
    const int dayOfYear = calendar.get(UCAL_DAY_OF_YEAR, status);
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, year);
    calendar.set(UCAL_DAY_OF_YEAR, dayOfYear);
    const UDate millis = calendar.getTime(status);
    return U_SUCCESS(status) ? dateFromSecondsSince1970(millis / 1000.0) : date;
}

std::optional<Date> MeetingLibraryCalendar::adding(int field, int amount, Date date) const
{
    const auto calendar = calendarAt(date);
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(static_cast<UCalendarDateFields>(field), amount, status);
    const UDate millis = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return dateFromSecondsSince1970(millis / 1000.0);
}

std::optional<int> MeetingLibraryCalendar::wholeDaysBetween(Date from, Date to) const
{
    if (!std::isfinite(secondsSince1970(from)) || !std::isfinite(secondsSince1970(to))) {
        return std::nullopt;
    }
    const auto calendar = calendarAt(from);
    UErrorCode status = U_ZERO_ERROR;
    const int days = calendar->fieldDifference(secondsSince1970(to) * 1000.0, UCAL_DATE, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return days;
}

std::optional<Date> MeetingBrowserLogic::parseDate(std::string_view text, const icu::TimeZone& zone)
{
    if (text.size() > 19 && text[10] == 'T' && (text.back() == 'Z' || text[text.size() - 6] == '+' || text[text.size() - 6] == '-')) {
        return parseISO8601AllowingFraction(text);
    }
    if (const auto naive = libraryDateFields(text, 'T', true)) {
        return libraryDateInZone(*naive, zone);
    }
    if (const auto database = libraryDateFields(text, ' ', false)) {
        return libraryDateInZone(*database, *icu::TimeZone::getGMT());
    }
    return std::nullopt;
}

std::optional<Date> MeetingBrowserLogic::parseDate(std::string_view text)
{
    const std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    return parseDate(text, *host);
}

std::vector<MeetingBrowserFilter> MeetingBrowserLogic::availableFilters(std::optional<Date> oldestDate, Date now,
                                                                        const MeetingLibraryCalendar& calendar)
{
    std::vector<MeetingBrowserFilter> filters{MeetingBrowserFilter::all};
    if (!oldestDate) {
        return filters;
    }
    const std::optional<int> days = calendar.wholeDaysBetween(*oldestDate, now);
    if (!days) {
        return filters;
    }
    constexpr std::array<std::pair<int, MeetingBrowserFilter>, 5> thresholds{{
        {1, MeetingBrowserFilter::last2Days},
        {3, MeetingBrowserFilter::lastWeek},
        {8, MeetingBrowserFilter::last2Weeks},
        {15, MeetingBrowserFilter::lastMonth},
        {31, MeetingBrowserFilter::last3Months},
    }};
    for (const auto& [minimumDays, filter] : thresholds) {
        if (*days < minimumDays) {
            break;
        }
        filters.push_back(filter);
    }
    return filters;
}

}  // namespace tandrel
