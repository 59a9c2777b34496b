#pragma once

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Platform/Support/SessionBusServiceStandIn.hpp"

namespace tandrel::platform {

// The desktop's settings portal on the session bus, answering the two appearance settings: the
// colour scheme given (1 dark, 2 light) and animations off. With `olderReadOnly` it has only
// the older Read, which wraps each value once more.
class SettingsPortalStandIn {
public:
    static constexpr const char* name = "org.freedesktop.portal.Desktop";
    static constexpr const char* object = "/org/freedesktop/portal/desktop";
    static constexpr const char* interfaceName = "org.freedesktop.portal.Settings";

    explicit SettingsPortalStandIn(std::uint32_t colorScheme, bool olderReadOnly = false)
        : colorScheme_(colorScheme), olderReadOnly_(olderReadOnly)
    {
    }

    bool start()
    {
        static const sd_bus_vtable current[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ReadOne", "ss", "v", &SettingsPortalStandIn::onRead, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable older[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Read", "ss", "v", &SettingsPortalStandIn::onRead, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return service_.start(name, object, interfaceName, olderReadOnly_ ? older : current, this);
    }

private:
    static int onRead(sd_bus_message* message, void* data, sd_bus_error* error)
    {
        const auto* self = static_cast<SettingsPortalStandIn*>(data);
        const bool wrapped = self->olderReadOnly_;
        const char* settingNamespace = nullptr;
        const char* key = nullptr;
        if (sd_bus_message_read(message, "ss", &settingNamespace, &key) < 0) {
            return -EINVAL;
        }
        sd_bus_message* reply = nullptr;
        int result = sd_bus_message_new_method_return(message, &reply);
        const bool scheme = std::strcmp(key, "color-scheme") == 0;
        if (!scheme && std::strcmp(key, "enable-animations") != 0) {
            sd_bus_message_unref(reply);
            return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
        }
        if (result >= 0 && wrapped) {
            result = sd_bus_message_open_container(reply, 'v', "v");
        }
        if (result >= 0) {
            result = scheme ? sd_bus_message_append(reply, "v", "u", self->colorScheme_) : sd_bus_message_append(reply, "v", "b", 0);
        }
        if (result >= 0 && wrapped) {
            result = sd_bus_message_close_container(reply);
        }
        if (result >= 0) {
            result = sd_bus_send(nullptr, reply, nullptr);
        }
        sd_bus_message_unref(reply);
        return result;
    }

    std::uint32_t colorScheme_;
    bool olderReadOnly_;
    SessionBusServiceStandIn service_;
};

}  // namespace tandrel::platform
