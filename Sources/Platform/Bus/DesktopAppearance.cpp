#include "Platform/Bus/DesktopAppearance.hpp"

#include <systemd/sd-bus.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Bus/BusDispatchThread.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";

struct PortalSetting {
    const char* settingNamespace;
    const char* key;
};
constexpr PortalSetting colorSchemeSetting{"org.freedesktop.appearance", "color-scheme"};
constexpr PortalSetting animationsSetting{"org.gnome.desktop.interface", "enable-animations"};

bool isSetting(const PortalSetting& setting, const char* settingNamespace, const char* key) {
    return std::strcmp(setting.settingNamespace, settingNamespace) == 0 && std::strcmp(setting.key, key) == 0;
}

// Enters the variant at the read position; the older Read method wraps the value in one more.
int enterSettingValue(sd_bus_message* message, const char* contents) {
    const char* inner = nullptr;
    int result = sd_bus_message_peek_type(message, nullptr, &inner);
    if (result <= 0) {
        return result < 0 ? result : -EBADMSG;
    }
    if (inner != nullptr && std::strcmp(inner, "v") == 0) {
        result = sd_bus_message_enter_container(message, 'v', "v");
        if (result < 0) {
            return result;
        }
    }
    return sd_bus_message_enter_container(message, 'v', contents);
}

}  // namespace

std::optional<DesktopAppearance::ColorScheme> desktopColorSchemeFromPortalValue(unsigned value) {
    switch (value) {
        case 0: return DesktopAppearance::ColorScheme::noPreference;
        case 1: return DesktopAppearance::ColorScheme::dark;
        case 2: return DesktopAppearance::ColorScheme::light;
        default: return std::nullopt;
    }
}

struct DesktopAppearanceMonitor::State {
    sd_bus* bus = nullptr;
    Handler onChange;
    DesktopAppearance known;  // touched on the dispatch thread only
    std::optional<BusDispatchThread> dispatcher;

    ~State() {
        dispatcher.reset();
        sd_bus_flush_close_unref(bus);
    }

    // Reads the value at the message's read position into `known`; false when it is not one of
    // the two settings or not of their type.
    bool take(sd_bus_message* message, const char* settingNamespace, const char* key) {
        if (isSetting(colorSchemeSetting, settingNamespace, key)) {
            std::uint32_t value = 0;
            if (enterSettingValue(message, "u") < 0 || sd_bus_message_read(message, "u", &value) < 0) {
                return false;
            }
            const auto scheme = desktopColorSchemeFromPortalValue(value);
            known.colorScheme = scheme.value_or(DesktopAppearance::ColorScheme::noPreference);
            return true;
        }
        if (isSetting(animationsSetting, settingNamespace, key)) {
            int value = 0;
            if (enterSettingValue(message, "b") < 0 || sd_bus_message_read(message, "b", &value) < 0) {
                return false;
            }
            known.enableAnimations = value != 0;
            return true;
        }
        return false;
    }

    void publish() noexcept {
        try {
            onChange(known);
        } catch (...) {
        }
    }

    struct Request {
        State* state;
        PortalSetting setting;
        bool viaOlderRead;
    };

    void read(PortalSetting setting, bool viaOlderRead) {
        auto* request = new Request{this, setting, viaOlderRead};
        sd_bus_slot* slot = nullptr;
        const int result = sd_bus_call_method_async(bus, &slot, portalService, portalPath, settingsInterface,
                                                    viaOlderRead ? "Read" : "ReadOne", &State::onReply, request, "ss",
                                                    setting.settingNamespace, setting.key);
        if (result < 0) {
            delete request;
            return;
        }
        // The slot lives as long as the connection; the request goes with its reply.
        sd_bus_slot_set_floating(slot, 1);
        sd_bus_slot_set_destroy_callback(slot, [](void* data) { delete static_cast<Request*>(data); });
        sd_bus_slot_unref(slot);
    }

    static int onReply(sd_bus_message* reply, void* userData, sd_bus_error*) noexcept {
        auto* request = static_cast<Request*>(userData);
        State* state = request->state;
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            // Portals before version 2 have Read only.
            if (!request->viaOlderRead && sd_bus_message_is_method_error(reply, SD_BUS_ERROR_UNKNOWN_METHOD)) {
                state->read(request->setting, true);
            }
            return 0;
        }
        if (state->take(reply, request->setting.settingNamespace, request->setting.key)) {
            state->publish();
        }
        return 0;
    }

    // SettingChanged(s namespace, s key, v value)
    static int onSettingChanged(sd_bus_message* message, void* userData, sd_bus_error*) noexcept {
        auto* state = static_cast<State*>(userData);
        const char* settingNamespace = nullptr;
        const char* key = nullptr;
        if (sd_bus_message_read(message, "ss", &settingNamespace, &key) >= 0 &&
            state->take(message, settingNamespace, key)) {
            state->publish();
        }
        return 0;
    }
};

DesktopAppearanceMonitor::DesktopAppearanceMonitor(Handler onChange) : state_(std::make_unique<State>()) {
    state_->onChange = std::move(onChange);
    int result = sd_bus_open_user(&state_->bus);
    if (result < 0) {
        throw SystemError(-result, "Could not connect to the D-Bus session bus");
    }
    const std::string match = std::string("type='signal',path='") + portalPath + "',interface='" + settingsInterface +
                              "',member='SettingChanged'";
    result = sd_bus_add_match(state_->bus, nullptr, match.c_str(), &State::onSettingChanged, state_.get());
    if (result < 0) {
        throw SystemError(-result, "Could not follow the desktop's appearance settings");
    }
    for (const PortalSetting& setting : {colorSchemeSetting, animationsSetting}) {
        state_->read(setting, false);
    }
    state_->dispatcher.emplace(state_->bus, nullptr);
}

DesktopAppearanceMonitor::~DesktopAppearanceMonitor() = default;

}  // namespace tandrel::platform
