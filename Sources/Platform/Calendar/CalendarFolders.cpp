#include "Platform/Calendar/CalendarFolders.hpp"

#include <libical/ical.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

namespace tandrel::platform {

namespace fs = std::filesystem;

namespace {

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using ComponentHandle = std::unique_ptr<icalcomponent, ComponentDeleter>;

std::optional<std::string> readSmallFile(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << stream.rdbuf();
    if (stream.bad()) {
        return std::nullopt;
    }
    return text.str();
}

std::string trimmedLine(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    const auto first = std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
    return std::string(first, text.end());
}

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<std::string> text(const char* value)
{
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> parameter(icalproperty* property, const char* name)
{
    return property != nullptr ? text(icalproperty_get_parameter_as_string(property, name)) : std::nullopt;
}

// Seconds since 1970 of a time: in its own zone when it has one, UTC when written so, the
// machine's local time when floating; a date counts from its midnight UTC.
double secondsOf(icaltimetype time)
{
    if (time.is_date) {
        icaltimetype midnight = time;
        midnight.is_date = 0;
        midnight.hour = midnight.minute = midnight.second = 0;
        return static_cast<double>(icaltime_as_timet_with_zone(midnight, icaltimezone_get_utc_timezone()));
    }
    if (time.zone != nullptr || icaltime_is_utc(time)) {
        return static_cast<double>(icaltime_as_timet_with_zone(time, time.zone != nullptr ? time.zone : icaltimezone_get_utc_timezone()));
    }
    std::tm local{};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1;
    return static_cast<double>(std::mktime(&local));
}

std::optional<double> propertyTime(icalcomponent* event, icalproperty_kind kind)
{
    icalproperty* property = icalcomponent_get_first_property(event, kind);
    if (property == nullptr) {
        return std::nullopt;
    }
    const icaltimetype time = icalproperty_get_datetime_with_component(property, event);
    if (icaltime_is_null_time(time)) {
        return std::nullopt;
    }
    return secondsOf(time);
}

class Reader {
public:
    explicit Reader(const std::vector<std::string>& userAddresses)
    {
        for (const std::string& address : userAddresses) {
            userAddresses_.insert(lower(address));
        }
    }

    CalendarFolderParticipant participant(icalproperty* property, const char* value) const
    {
        CalendarFolderParticipant participant;
        participant.url = value != nullptr ? value : "";
        participant.name = parameter(property, "CN");
        participant.userType = upper(parameter(property, "CUTYPE").value_or(""));
        participant.role = upper(parameter(property, "ROLE").value_or(""));
        participant.status = upper(parameter(property, "PARTSTAT").value_or(""));
        const std::string address = lower(participant.url);
        participant.isCurrentUser = address.rfind("mailto:", 0) == 0 && userAddresses_.count(address.substr(7)) > 0;
        return participant;
    }

    // Everything of the event that does not change between occurrences.
    CalendarFolderEvent common(icalcomponent* event, const fs::path& file, const CalendarFolderCalendar& calendar) const
    {
        CalendarFolderEvent value;
        value.uid = icalcomponent_get_uid(event) != nullptr ? icalcomponent_get_uid(event) : "";
        value.itemIdentifier = file.string();
        value.summary = text(icalcomponent_get_summary(event));
        value.location = text(icalcomponent_get_location(event));
        value.description = text(icalcomponent_get_description(event));
        if (icalproperty* url = icalcomponent_get_first_property(event, ICAL_URL_PROPERTY)) {
            value.url = text(icalproperty_get_url(url));
        }
        if (icalproperty* status = icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY)) {
            value.status = text(icalproperty_get_value_as_string(status));
        }
        if (icalproperty* transparency = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY)) {
            value.transparency = text(icalproperty_get_value_as_string(transparency));
        }
        value.timeZone = parameter(icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY), "TZID");
        value.isAllDay = icalcomponent_get_dtstart(event).is_date != 0;
        value.created = propertyTime(event, ICAL_CREATED_PROPERTY);
        value.lastModified = propertyTime(event, ICAL_LASTMODIFIED_PROPERTY);
        value.hasRecurrenceRules = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr;
        value.isDetached = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        if (icalproperty* geo = icalcomponent_get_first_property(event, ICAL_GEO_PROPERTY)) {
            const struct icalgeotype position = icalproperty_get_geo(geo);
            value.latitude = position.lat;
            value.longitude = position.lon;
        }
        if (icalproperty* organizer = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY)) {
            value.organizer = participant(organizer, icalproperty_get_organizer(organizer));
        }
        for (icalproperty* attendee = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); attendee != nullptr;
             attendee = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
            value.attendees.push_back(participant(attendee, icalproperty_get_attendee(attendee)));
        }
        value.calendar = calendar;
        return value;
    }

    void readFile(const fs::path& file, const CalendarFolderCalendar& calendar, double from, double to,
                  std::vector<CalendarFolderEvent>& out) const
    {
        const std::optional<std::string> bytes = readSmallFile(file);
        if (!bytes) {
            return;
        }
        ComponentHandle root(icalparser_parse_string(bytes->c_str()));
        if (!root) {
            return;
        }
        std::vector<icalcomponent*> events;
        if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) {
            events.push_back(root.get());
        }
        for (icalcomponent* event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); event != nullptr;
             event = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
            events.push_back(event);
        }
        // Occurrences changed apart from their series replace the series' own instance.
        std::set<double> overridden;
        for (icalcomponent* event : events) {
            if (icalproperty* recurrence = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
                overridden.insert(secondsOf(icalproperty_get_datetime_with_component(recurrence, event)));
            }
        }
        for (icalcomponent* event : events) {
            const bool detached = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
            const CalendarFolderEvent base = common(event, file, calendar);
            std::optional<double> recurrenceID;
            if (detached) {
                recurrenceID = secondsOf(icalproperty_get_datetime_with_component(
                    icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY), event));
            }
            if (icaltime_is_null_time(icalcomponent_get_dtstart(event))) {
                // Without a start the event has no occurrence to offer; it is still listed once.
                out.push_back(base);
                continue;
            }
            struct Collect {
                const CalendarFolderEvent* base;
                const std::set<double>* overridden;
                std::optional<double> recurrenceID;
                bool detached;
                bool hasEnd;
                std::vector<CalendarFolderEvent>* out;
            } collect{&base, &overridden, recurrenceID, detached,
                      icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY) != nullptr ||
                          icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY) != nullptr || base.isAllDay,
                      &out};
            const icaltimetype windowStart =
                icaltime_from_timet_with_zone(static_cast<time_t>(from), 0, icaltimezone_get_utc_timezone());
            const icaltimetype windowEnd =
                icaltime_from_timet_with_zone(static_cast<time_t>(to), 0, icaltimezone_get_utc_timezone());
            icalcomponent_foreach_recurrence(
                event, windowStart, windowEnd,
                [](icalcomponent*, icaltime_span* span, void* data) {
                    auto& found = *static_cast<Collect*>(data);
                    const auto start = static_cast<double>(span->start);
                    if (!found.detached && found.overridden->count(start) > 0) {
                        return;
                    }
                    CalendarFolderEvent occurrence = *found.base;
                    occurrence.start = start;
                    if (found.hasEnd) {
                        occurrence.end = static_cast<double>(span->end);
                    }
                    occurrence.occurrenceDate = found.detached ? found.recurrenceID : std::optional<double>(start);
                    found.out->push_back(std::move(occurrence));
                },
                &collect);
        }
    }

private:
    std::set<std::string> userAddresses_;
};

CalendarFolderCalendar calendarOf(const fs::path& folder, const fs::path& root)
{
    CalendarFolderCalendar calendar;
    calendar.identifier = folder.string();
    calendar.title = folder.filename().string();
    if (const std::optional<std::string> title = readSmallFile(folder / "displayname")) {
        if (std::string line = trimmedLine(*title); !line.empty()) {
            calendar.title = line;
        }
    }
    if (const std::optional<std::string> color = readSmallFile(folder / "color")) {
        if (std::string line = trimmedLine(*color); !line.empty()) {
            calendar.color = line;
        }
    }
    calendar.sourceIdentifier = root.string();
    calendar.sourceTitle = root.filename().string();
    calendar.isImmutable = ::access(folder.c_str(), W_OK) != 0;
    return calendar;
}

template <class Visit>
void forEachCalendarFolder(const std::vector<fs::path>& roots, Visit&& visit)
{
    for (const fs::path& root : roots) {
        std::error_code error;
        std::vector<fs::path> folders;
        for (fs::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
            std::error_code typeError;
            if (entry->is_directory(typeError)) {
                folders.push_back(entry->path());
            }
        }
        std::sort(folders.begin(), folders.end());
        for (const fs::path& folder : folders) {
            visit(folder, root);
        }
    }
}

}  // namespace

CalendarFolders::CalendarFolders(std::vector<fs::path> roots, std::vector<std::string> userAddresses)
    : roots_(std::move(roots)), userAddresses_(std::move(userAddresses))
{
}

bool CalendarFolders::isReadable() const
{
    return std::any_of(roots_.begin(), roots_.end(), [](const fs::path& root) {
        std::error_code error;
        fs::directory_iterator entries(root, error);
        return !error;
    });
}

std::vector<CalendarFolderCalendar> CalendarFolders::calendars() const
{
    std::vector<CalendarFolderCalendar> calendars;
    forEachCalendarFolder(roots_, [&](const fs::path& folder, const fs::path& root) { calendars.push_back(calendarOf(folder, root)); });
    return calendars;
}

std::vector<CalendarFolderEvent> CalendarFolders::events(double from, double to) const
{
    const Reader reader(userAddresses_);
    std::vector<CalendarFolderEvent> events;
    forEachCalendarFolder(roots_, [&](const fs::path& folder, const fs::path& root) {
        const CalendarFolderCalendar calendar = calendarOf(folder, root);
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            if (entry->path().extension() == ".ics") {
                files.push_back(entry->path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            reader.readFile(file, calendar, from, to, events);
        }
    });
    return events;
}

}  // namespace tandrel::platform
