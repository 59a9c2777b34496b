#pragma once

#include <filesystem>
#include <ctime>
#include <fstream>
#include <string>

#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::testing {

// Calendar and address-book folders in the layout that sync tools write: a root, one folder per
// calendar or book, one file per event or card.
class CalendarFolderFixture {
public:
    std::filesystem::path calendarsRoot() const { return home / "calendars"; }
    std::filesystem::path contactsRoot() const { return home / "contacts"; }

    void writeEvent(const std::string& calendar, const std::string& name, const std::string& vevent) const
    {
        write(calendarsRoot() / calendar / (name + ".ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tests//EN\r\n" + vevent + "END:VCALENDAR\r\n");
    }

    void writeCard(const std::string& book, const std::string& name, const std::string& lines) const
    {
        write(contactsRoot() / book / (name + ".vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n");
    }

    static void write(const std::filesystem::path& file, const std::string& text)
    {
        std::filesystem::create_directories(file.parent_path());
        const std::filesystem::path staging = file.parent_path() / ("." + file.filename().string() + ".new");
        std::ofstream(staging, std::ios::binary) << text;
        std::filesystem::rename(staging, file);  // as sync tools replace a file
    }

    TemporaryDirectory home;
};

// "YYYYMMDDTHHMMSSZ" of a moment given as seconds since 1970.
inline std::string icalUTC(double seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

}  // namespace tandrel::testing
