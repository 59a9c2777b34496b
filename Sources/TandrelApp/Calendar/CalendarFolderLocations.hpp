#pragma once

#include <filesystem>
#include <vector>

#include "TandrelApp/Calendar/MeetingNoticePanel.hpp"

namespace tandrel {

// Where the calendars and address books are read from: the folders listed (":"-separated) in
// TANDREL_CALENDAR_DIRS and TANDREL_CONTACTS_DIRS, else "calendars" and "contacts" in the XDG
// data folder, the layout that calendar and contact sync tools share.
namespace CalendarFolderLocations {

std::vector<std::filesystem::path> calendarRoots();
std::vector<std::filesystem::path> contactRoots();

}  // namespace CalendarFolderLocations

// Notices through the desktop's notification server; a failure is logged and otherwise ignored,
// since the notice panel shows the same notice.
class SessionBusDesktopNotifier final : public DesktopNotifier {
public:
    void notify(const std::string& summary, const std::string& body) override;
};

}  // namespace tandrel
