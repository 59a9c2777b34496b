#include "TandrelApp/LibraryViews/MeetingLibraryPresentation.hpp"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <memory>

namespace tandrel {

namespace {

// The day titles' format: the locale's arrangement of weekday, month and day ("EEEEMMMMd").
class LibraryDayTitleFormatter {
public:
    explicit LibraryDayTitleFormatter(const MeetingLibraryCalendar& calendar)
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(calendar.localeID.c_str());
        const std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        const icu::UnicodeString pattern =
            U_SUCCESS(status) ? generator->getBestPattern(icu::UnicodeString(u"EEEEMMMMd"), status)
                              : icu::UnicodeString(u"EEEE, MMMM d");
        format_ = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status)) {
            format_.reset();
            return;
        }
        format_->adoptTimeZone(calendar.timeZone().release());
    }

    std::string title(Date day) const
    {
        if (!format_) {
            return {};
        }
        icu::UnicodeString text;
        format_->format(secondsSince1970(day) * 1000.0, text);
        std::string title;
        text.toUTF8String(title);
        return title;
    }

private:
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

// "Today", "Yesterday" or the formatter's title of `day`.
std::string libraryDayTitle(Date day, Date today, std::optional<Date> yesterday, icu::Calendar& dayCalendar,
                            const LibraryDayTitleFormatter& formatter)
{
    const Date key = MeetingLibraryCalendar::startOfDay(dayCalendar, day);
    if (key == today) {
        return "Today";
    }
    if (yesterday && key == MeetingLibraryCalendar::startOfDay(dayCalendar, *yesterday)) {
        return "Yesterday";
    }
    return formatter.title(key);
}

struct LibraryPresentationEntry {
    std::size_t offset;
    const MeetingRecord* meeting;
    std::optional<Date> date;
};

std::optional<Date> libraryFilterCutOff(MeetingBrowserFilter filter, Date now, const MeetingLibraryCalendar& calendar)
{
    switch (filter) {
        case MeetingBrowserFilter::all: return std::nullopt;
        case MeetingBrowserFilter::last2Days: return calendar.adding(UCAL_DATE, -2, now);
        case MeetingBrowserFilter::lastWeek: return calendar.adding(UCAL_DATE, -7, now);
        case MeetingBrowserFilter::last2Weeks: return calendar.adding(UCAL_DATE, -14, now);
        case MeetingBrowserFilter::lastMonth: return calendar.adding(UCAL_MONTH, -1, now);
        case MeetingBrowserFilter::last3Months: return calendar.adding(UCAL_MONTH, -3, now);
    }
    return std::nullopt;
}

}  // namespace

std::string meetingLibrarySectionID(double seconds)
{
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds);
    std::string text(buffer.data(), error == std::errc() ? end : buffer.data());
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::vector<MeetingLibrarySection> MeetingLibraryGrouping::sections(const std::vector<DatedMeeting>& sorted, Date now,
                                                                    const MeetingLibraryCalendar& calendar)
{
    std::vector<std::pair<Date, std::vector<MeetingRecord>>> days;
    std::map<double, std::size_t> dayIndex;
    const std::unique_ptr<icu::Calendar> dayCalendar = calendar.calendarAt(now);
    for (const DatedMeeting& entry : sorted) {
        const Date key = MeetingLibraryCalendar::startOfDay(*dayCalendar, entry.date);
        const auto [position, added] = dayIndex.try_emplace(secondsSince1970(key), days.size());
        if (added) {
            days.emplace_back(key, std::vector<MeetingRecord>{});
        }
        days[position->second].second.push_back(entry.meeting);
    }
    const Date today = MeetingLibraryCalendar::startOfDay(*dayCalendar, now);
    const std::optional<Date> yesterday = calendar.adding(UCAL_DATE, -1, today);
    const LibraryDayTitleFormatter formatter(calendar);
    std::vector<MeetingLibrarySection> sections;
    sections.reserve(days.size());
    for (auto& [key, meetings] : days) {
        sections.push_back({meetingLibrarySectionID(secondsSince1970(key)),
                            libraryDayTitle(key, today, yesterday, *dayCalendar, formatter), std::move(meetings)});
    }
    return sections;
}

std::string MeetingLibraryGrouping::title(Date day, Date now, const MeetingLibraryCalendar& calendar)
{
    const std::unique_ptr<icu::Calendar> dayCalendar = calendar.calendarAt(now);
    const Date today = MeetingLibraryCalendar::startOfDay(*dayCalendar, now);
    return libraryDayTitle(day, today, calendar.adding(UCAL_DATE, -1, today), *dayCalendar,
                           LibraryDayTitleFormatter(calendar));
}

MeetingLibraryPresentation MeetingLibraryPresentation::resolve(const std::vector<MeetingRecord>& meetings,
                                                               MeetingBrowserFilter filter, MeetingBrowserSort sort,
                                                               Date now, const MeetingLibraryCalendar& calendar)
{
    const std::unique_ptr<icu::TimeZone> zone = calendar.timeZone();
    std::vector<LibraryPresentationEntry> entries;
    entries.reserve(meetings.size());
    std::optional<Date> oldest;
    for (std::size_t offset = 0; offset < meetings.size(); ++offset) {
        const std::optional<Date> date = MeetingBrowserLogic::parseDate(meetings[offset].startTime, *zone);
        if (date && (!oldest || *date < *oldest)) {
            oldest = date;
        }
        entries.push_back({offset, &meetings[offset], date});
    }
    MeetingLibraryPresentation presentation;
    presentation.availableFilters = MeetingBrowserLogic::availableFilters(oldest, now, calendar);

    if (const std::optional<Date> cutOff = libraryFilterCutOff(filter, now, calendar)) {
        std::erase_if(entries, [&](const LibraryPresentationEntry& entry) { return !entry.date || *entry.date < *cutOff; });
    }
    std::sort(entries.begin(), entries.end(), [sort](const LibraryPresentationEntry& left, const LibraryPresentationEntry& right) {
        // Undated entries count as the distant past.
        const double leftSeconds = left.date ? secondsSince1970(*left.date) : -std::numeric_limits<double>::infinity();
        const double rightSeconds = right.date ? secondsSince1970(*right.date) : -std::numeric_limits<double>::infinity();
        if (leftSeconds == rightSeconds) {
            return left.offset < right.offset;
        }
        return sort == MeetingBrowserSort::oldestFirst ? leftSeconds < rightSeconds : leftSeconds > rightSeconds;
    });

    std::vector<MeetingLibraryGrouping::DatedMeeting> dated;
    presentation.visibleMeetings.reserve(entries.size());
    for (const LibraryPresentationEntry& entry : entries) {
        presentation.visibleMeetings.push_back(*entry.meeting);
        if (entry.date) {
            dated.push_back({*entry.meeting, *entry.date});
        }
    }
    presentation.sections = MeetingLibraryGrouping::sections(dated, now, calendar);
    return presentation;
}

}  // namespace tandrel
