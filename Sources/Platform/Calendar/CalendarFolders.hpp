#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::platform {

// One participant of an event as the iCalendar file writes it (ORGANIZER or ATTENDEE).
struct CalendarFolderParticipant {
    std::optional<std::string> name;  // CN
    std::string url;                  // the property's value, usually "mailto:" and an address
    std::string userType;             // CUTYPE, upper case; empty when absent
    std::string role;                 // ROLE, upper case; empty when absent
    std::string status;               // PARTSTAT, upper case; empty when absent
    bool isCurrentUser = false;       // the address is one of the user's own

    bool operator==(const CalendarFolderParticipant&) const = default;
};

// One calendar: a folder directly under a calendar root, holding one event per .ics file (the
// "vdir" layout that calendar sync tools write). Its "displayname" and "color" files name it.
struct CalendarFolderCalendar {
    std::string identifier;             // the folder's path
    std::string title;                  // "displayname", else the folder's name
    std::optional<std::string> color;   // "color" as written, e.g. "#ff8000"
    std::string sourceIdentifier;       // the root's path
    std::string sourceTitle;            // the root's folder name
    bool isImmutable = false;           // the folder cannot be written

    bool operator==(const CalendarFolderCalendar&) const = default;
};

// One occurrence of an event; times are seconds since 1970.
struct CalendarFolderEvent {
    std::string uid;                       // UID; empty when the file has none
    std::string itemIdentifier;            // the file's path: names the stored item
    std::optional<std::string> summary;
    std::optional<std::string> location;
    std::optional<std::string> description;
    std::optional<std::string> url;        // URL
    std::optional<std::string> status;     // STATUS, upper case
    std::optional<std::string> transparency;  // TRANSP, upper case
    std::optional<std::string> timeZone;   // the TZID of DTSTART
    std::optional<double> start;
    std::optional<double> end;
    bool isAllDay = false;
    std::optional<double> created;
    std::optional<double> lastModified;
    std::optional<double> occurrenceDate;  // the occurrence's place in its series
    bool isDetached = false;               // an occurrence changed apart from its series
    bool hasRecurrenceRules = false;
    std::optional<double> latitude;        // GEO
    std::optional<double> longitude;
    std::optional<CalendarFolderParticipant> organizer;
    std::vector<CalendarFolderParticipant> attendees;
    std::optional<CalendarFolderCalendar> calendar;
};

// The user's calendars as folders of iCalendar files, read with libical; recurring events are
// expanded into their occurrences. Stateless apart from its configuration; any thread. Nothing
// here throws: an unreadable file or folder is passed over.
class CalendarFolders {
public:
    // `roots` hold one folder per calendar; `userAddresses` are the user's own e-mail addresses
    // (compared without letter case) that mark a participant as the current user.
    CalendarFolders(std::vector<std::filesystem::path> roots, std::vector<std::string> userAddresses = {});

    const std::vector<std::filesystem::path>& roots() const { return roots_; }
    // Calendar access stands for "some root can be listed".
    bool isReadable() const;
    std::vector<CalendarFolderCalendar> calendars() const;
    // The occurrences that overlap [from, to), in no particular order. An all-day occurrence
    // counts from midnight UTC of its date.
    std::vector<CalendarFolderEvent> events(double from, double to) const;

private:
    std::vector<std::filesystem::path> roots_;
    std::vector<std::string> userAddresses_;
};

}  // namespace tandrel::platform
