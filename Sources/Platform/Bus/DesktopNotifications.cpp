#include "Platform/Bus/DesktopNotifications.hpp"

#include <systemd/sd-bus.h>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

std::uint32_t showDesktopNotification(const DesktopNotification& notification)
{
    sd_bus* bus = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t id = 0;
    int result = sd_bus_open_user(&bus);
    if (result >= 0) {
        // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
        result = sd_bus_call_method(bus, desktopNotificationsService, desktopNotificationsPath, desktopNotificationsService,
                                    "Notify", &error, &reply, "susssasa{sv}i", notification.applicationName.c_str(), 0u, "",
                                    notification.summary.c_str(), notification.body.c_str(), 0, 0,
                                    static_cast<int>(notification.expireTimeout.count()));
    }
    if (result >= 0) {
        result = sd_bus_message_read(reply, "u", &id);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    if (result < 0) {
        throw SystemError(-result, "Could not show a desktop notification");
    }
    return id;
}

}  // namespace tandrel::platform
