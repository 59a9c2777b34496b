#include "TandrelApp/Calendar/CalendarFolderLocations.hpp"

#include <cstdlib>
#include <string>

#include "Platform/Bus/DesktopNotifications.hpp"
#include "Platform/SystemError.hpp"
#include "Platform/XDG/XDGDirectories.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::vector<std::filesystem::path> roots(const char* variable, const char* folderName)
{
    std::vector<std::filesystem::path> folders;
    if (const char* listed = std::getenv(variable); listed != nullptr && *listed != '\0') {
        std::string text = listed;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t colon = text.find(':', start);
            const std::string piece = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!piece.empty() && std::filesystem::path(piece).is_absolute()) {
                folders.emplace_back(piece);
            }
            if (colon == std::string::npos) {
                break;
            }
            start = colon + 1;
        }
        return folders;
    }
    if (const std::optional<std::filesystem::path> data = platform::xdgFolder(platform::XDGFolder::data)) {
        folders.push_back(*data / folderName);
    }
    return folders;
}

}  // namespace

std::vector<std::filesystem::path> CalendarFolderLocations::calendarRoots() { return roots("TANDREL_CALENDAR_DIRS", "calendars"); }

std::vector<std::filesystem::path> CalendarFolderLocations::contactRoots() { return roots("TANDREL_CONTACTS_DIRS", "contacts"); }

void SessionBusDesktopNotifier::notify(const std::string& summary, const std::string& body)
{
    try {
        platform::showDesktopNotification({"Velloro", summary, body, std::chrono::milliseconds(-1)});
    } catch (const platform::SystemError& error) {
        Log::calendar().publicError("desktop_notification_failed", {LogPublicField::errorCode(error.errorNumber())});
    }
}

}  // namespace tandrel
