#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <X11/keysym.h>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Support/QtTestApplication.hpp"
#include "TandrelApp/AppShell/Support/XTestClient.hpp"
#include "TandrelApp/AppShell/HotkeyMonitor.hpp"
#include "TandrelApp/AppShell/X11HotkeyEventSource.hpp"
#include "TandrelApp/Configuration/HotkeyConfig.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

using testing::pumpEventsUntil;
using FakeKeyboard = testing::XTestClient;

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

void typeControlShift(FakeKeyboard& keyboard, std::uint32_t keysym)
{
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_Shift_L, true);
    keyboard.key(keysym, true);
    keyboard.key(keysym, false);
    keyboard.key(XK_Shift_L, false);
    keyboard.key(XK_Control_L, false);
}

void expectACombinationIsGrabbedAwayFromTheFocusedWindowAndOtherKeysAreNot(X11HotkeyEventSource& source)
{
    std::vector<HotkeyEvent> keyDowns;
    ASSERT_TRUE(source.start([&](const HotkeyEvent& event) {
        if (event.type == HotkeyEvent::Type::keyDown) {
            keyDowns.push_back(event);
        }
    }));
    const std::uint64_t controlShift = HotkeyConfig::controlModifier | HotkeyConfig::shiftModifier;
    source.grabCombination(controlShift, 15);  // R
    FakeKeyboard application;
    ASSERT_TRUE(application.isOpen());
    application.focusOwnWindow();

    typeControlShift(application, XK_r);  // the shortcut
    typeControlShift(application, XK_t);  // not a shortcut
    ASSERT_TRUE(pumpEventsUntil([&] { return keyDowns.size() >= 2; }));

    EXPECT_EQ(keyDowns[0].keyCode, 15);
    EXPECT_EQ(keyDowns[0].flags, controlShift);
    EXPECT_EQ(application.keyPressesReceived(XK_r), 0);
    EXPECT_EQ(application.keyPressesReceived(XK_t), 1);
    source.stop();

    typeControlShift(application, XK_r);  // the grab ends with the source
    EXPECT_EQ(application.keyPressesReceived(XK_r), 1);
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

    expectACombinationIsGrabbedAwayFromTheFocusedWindowAndOtherKeysAreNot(source);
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
