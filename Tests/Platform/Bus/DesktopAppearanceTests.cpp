// The desktop's appearance as a settings-portal stand-in of the test's own on the private session
// bus tells it: read once at start (through ReadOne, or the older Read), then followed on
// SettingChanged.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Bus/DesktopAppearance.hpp"
#include "Platform/Support/SessionBusServiceStandIn.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel::platform {
namespace {

using namespace std::chrono_literals;
using Scheme = DesktopAppearance::ColorScheme;

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalObject = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";

// Answers the two settings: dark, animations off. The older Read wraps each value once more.
class SettingsPortalStandIn {
public:
    explicit SettingsPortalStandIn(bool olderReadOnly) : olderReadOnly_(olderReadOnly) {}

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
        return service_.start(portalName, portalObject, portalSettings, olderReadOnly_ ? older : current, this);
    }

private:
    static int onRead(sd_bus_message* message, void* data, sd_bus_error* error)
    {
        const bool wrapped = static_cast<SettingsPortalStandIn*>(data)->olderReadOnly_;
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
            result = scheme ? sd_bus_message_append(reply, "v", "u", 1u) : sd_bus_message_append(reply, "v", "b", 0);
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

    bool olderReadOnly_;
    SessionBusServiceStandIn service_;
};

// The appearances a monitor reported, to wait on.
class ReportedAppearances {
public:
    void add(const DesktopAppearance& appearance)
    {
        std::lock_guard guard(lock_);
        latest_ = appearance;
        changed_.notify_all();
    }
    bool waitFor(const DesktopAppearance& expected)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 10s, [&] { return latest_ == expected; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<DesktopAppearance> latest_;
};

TEST(DesktopAppearance, PortalNumbersNameTheSchemes)
{
    EXPECT_EQ(desktopColorSchemeFromPortalValue(0), Scheme::noPreference);
    EXPECT_EQ(desktopColorSchemeFromPortalValue(1), Scheme::dark);
    EXPECT_EQ(desktopColorSchemeFromPortalValue(2), Scheme::light);
    EXPECT_EQ(desktopColorSchemeFromPortalValue(3), std::nullopt);
}

TEST(DesktopAppearance, ReadsThePortalOnceThenFollowsItsChanges)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        TANDREL_MISSING_SERVICE("needs a session bus: run the tests through scripts/with-test-services");
    }
    const DesktopAppearance darkStill{Scheme::dark, false};
    for (const bool olderReadOnly : {false, true}) {
        SCOPED_TRACE(olderReadOnly ? "a portal with Read only" : "a portal with ReadOne");
        SettingsPortalStandIn portal(olderReadOnly);
        ASSERT_TRUE(portal.start()) << "another client owns " << portalName << " on the test bus";
        ReportedAppearances reported;
        DesktopAppearanceMonitor monitor([&](const DesktopAppearance& appearance) { reported.add(appearance); });
        EXPECT_TRUE(reported.waitFor(darkStill));

        ASSERT_GE(sd_bus_emit_signal(bus, portalObject, portalSettings, "SettingChanged", "ssv",
                                     "org.freedesktop.appearance", "color-scheme", "u", 2u),
                  0);
        sd_bus_flush(bus);
        EXPECT_TRUE(reported.waitFor({Scheme::light, false})) << "a change of scheme arrives";
    }
    sd_bus_flush_close_unref(bus);
}

}  // namespace
}  // namespace tandrel::platform
