// The meeting hotkey on the test desktop: Super+Shift+R typed through XTest starts a meeting and
// typed again stops it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <X11/keysym.h>

#include "TandrelApp/AppShell/Support/QtTestApplication.hpp"
#include "TandrelApp/AppShell/Support/XTestClient.hpp"
#include "TandrelApp/AppShell/X11HotkeyEventSource.hpp"
#include "TandrelApp/MeetingRecording/Support/CoordinatorFixture.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

class MeetingHotkeyDesktopTest : public CoordinatorFixture {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
        }
        qtTestApplication();
    }

    // The default meeting hotkey, held past its trigger threshold on the manual clock.
    void typeMeetingHotkey(XTestClient& keyboard) {
        keyboard.key(XK_Super_L, true);
        keyboard.key(XK_Shift_L, true);
        keyboard.key(XK_r, true);
        // The press reaches the monitor through the X connection; its hold is counted on the clock.
        ASSERT_TRUE(pumpEventsUntil([&] {
            clock_.advance(50ms);
            drain();
            return coordinator_->isRecording() != wasRecording_ || coordinator_->isStoppingMeetingRecording();
        }));
        keyboard.key(XK_r, false);
        keyboard.key(XK_Shift_L, false);
        keyboard.key(XK_Super_L, false);
        drain();
        wasRecording_ = coordinator_->isRecording();
    }

    std::shared_ptr<MeetingRecordingCoordinator> coordinator_;
    bool wasRecording_ = false;
};

TEST_F(MeetingHotkeyDesktopTest, TheTypedHotkeyStartsAMeetingAndTypedAgainStopsIt) {
    hotkeySource_ = std::make_shared<X11HotkeyEventSource>();
    environment_.settings.enableMeetingRecordingHotkey = true;
    coordinator_ = makeCoordinator();
    coordinator_->startMeetingRecordingHotkeyMonitorIfNeeded();
    ASSERT_TRUE(coordinator_->hotkeyMonitor()->isStarted());
    XTestClient keyboard;
    ASSERT_TRUE(keyboard.isOpen());

    typeMeetingHotkey(keyboard);
    EXPECT_TRUE(coordinator_->isRecording());
    typeMeetingHotkey(keyboard);
    EXPECT_FALSE(coordinator_->isRecording());
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"started", "stopped"}));
    coordinator_->hotkeyMonitor()->stop();
}

}  // namespace
}  // namespace tandrel::testing
