#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Support/QtTestApplication.hpp"
#include "TandrelApp/AppShell/HotkeyMonitor.hpp"
#include "TandrelApp/AppShell/X11HotkeyEventSource.hpp"
#include "TandrelApp/Configuration/HotkeyConfig.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tandrel {
namespace {

using testing::pumpEventsUntil;

// A second client of the test X server that types through XTest.
class FakeKeyboard {
public:
    FakeKeyboard() : display_(XOpenDisplay(nullptr)) {}
    ~FakeKeyboard()
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    bool isOpen() const { return display_ != nullptr; }
    void key(KeySym keysym, bool press)
    {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), press ? True : False, CurrentTime);
        XFlush(display_);
    }

private:
    Display* display_;
};

class X11HotkeyEventSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr) {
            TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
        }
        testing::qtTestApplication();
    }
};

void expectRealKeyPressesReachTheHandlerWithShortcutCodesAndFlags(X11HotkeyEventSource& source)
{
    std::vector<HotkeyEvent> events;
    ASSERT_TRUE(source.start([&](const HotkeyEvent& event) { events.push_back(event); }));
    FakeKeyboard keyboard;
    ASSERT_TRUE(keyboard.isOpen());

    keyboard.key(XK_Super_L, true);
    keyboard.key(XK_r, true);
    keyboard.key(XK_r, false);
    keyboard.key(XK_Super_L, false);
    ASSERT_TRUE(pumpEventsUntil([&] { return events.size() >= 4; }));

    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, HotkeyEvent::Type::flagsChanged);
    EXPECT_EQ(events[0].keyCode, 55);
    EXPECT_EQ(events[0].flags, HotkeyConfig::commandModifier);
    EXPECT_EQ(events[1].type, HotkeyEvent::Type::keyDown);
    EXPECT_EQ(events[1].keyCode, 15);
    EXPECT_EQ(events[1].flags, HotkeyConfig::commandModifier);
    EXPECT_FALSE(events[1].isRepeat);
    EXPECT_EQ(events[2].type, HotkeyEvent::Type::keyUp);
    EXPECT_EQ(events[3].type, HotkeyEvent::Type::flagsChanged);
    EXPECT_EQ(events[3].flags, 0u);
    source.stop();
}

// One case for everything that types on the shared test X server, so that parallel test
// processes never see each other's keys.
TEST_F(X11HotkeyEventSourceTest, RealKeyPressesReachTheSourceAndAHeldModifierArmsTheMonitor)
{
    ManualClock clock;
    ManualExecutor main;
    X11HotkeyEventSource source;
    expectRealKeyPressesReachTheHandlerWithShortcutCodesAndFlags(source);

    HotkeyMonitor monitor(source, clock, main);
    int arms = 0;
    monitor.onArm = [&] { ++arms; };
    monitor.configure(55);
    monitor.start();
    ASSERT_TRUE(monitor.isStarted());

    FakeKeyboard keyboard;
    keyboard.key(XK_Super_L, true);
    ASSERT_TRUE(pumpEventsUntil([&] { return arms == 1; }));
    keyboard.key(XK_Super_L, false);
    monitor.stop();
}

TEST(X11HotkeyEventSourceWithoutDisplayTest, ReportsUnavailableInsteadOfFailing)
{
    testing::qtTestApplication();
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> saved = display ? std::optional<std::string>(display) : std::nullopt;
    unsetenv("DISPLAY");
    X11HotkeyEventSource source;
    EXPECT_FALSE(source.start([](const HotkeyEvent&) {}));
    if (saved) {
        setenv("DISPLAY", saved->c_str(), 1);
    }
}

}  // namespace
}  // namespace tandrel
