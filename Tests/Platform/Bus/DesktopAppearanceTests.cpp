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
#include "Platform/Support/SettingsPortalStandIn.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel::platform {
namespace {

using namespace std::chrono_literals;
using Scheme = DesktopAppearance::ColorScheme;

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
        SettingsPortalStandIn portal(1, olderReadOnly);
        ASSERT_TRUE(portal.start()) << "another client owns the portal's name on the test bus";
        ReportedAppearances reported;
        DesktopAppearanceMonitor monitor([&](const DesktopAppearance& appearance) { reported.add(appearance); });
        EXPECT_TRUE(reported.waitFor(darkStill));

        ASSERT_GE(sd_bus_emit_signal(bus, SettingsPortalStandIn::object, SettingsPortalStandIn::interfaceName, "SettingChanged", "ssv",
                                     "org.freedesktop.appearance", "color-scheme", "u", 2u),
                  0);
        sd_bus_flush(bus);
        EXPECT_TRUE(reported.waitFor({Scheme::light, false})) << "a change of scheme arrives";
    }
    sd_bus_flush_close_unref(bus);
}

}  // namespace
}  // namespace tandrel::platform
