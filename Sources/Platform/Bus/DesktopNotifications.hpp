#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tandrel::platform {

// One notice for the desktop's notification server (org.freedesktop.Notifications).
struct DesktopNotification {
    std::string applicationName;
    std::string summary;
    std::string body;
    // How long the server keeps it up; negative leaves it to the server.
    std::chrono::milliseconds expireTimeout{-1};
};

inline constexpr const char* desktopNotificationsService = "org.freedesktop.Notifications";
inline constexpr const char* desktopNotificationsPath = "/org/freedesktop/Notifications";

// Shows the notice through the user's session bus and answers the server's id for it. Throws
// SystemError when the bus cannot be reached, no notification server is running or it refuses.
std::uint32_t showDesktopNotification(const DesktopNotification& notification);

}  // namespace tandrel::platform
