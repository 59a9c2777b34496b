#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "TandrelCore/Notifications/AppNotifications.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

// Counts deliveries on the observer's thread; waits are bounded so that a lost signal fails the
// test instead of hanging it.
class DeliveryCounter {
public:
    void deliver() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

int postFromAnotherProcess(void (*post)()) {
    const pid_t child = fork();
    if (child == 0) {
        post();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(AppNotifications, PostInOneProcessWakesAnObserverInAnother) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        TANDREL_MISSING_SERVICE("needs a session bus: run the tests through scripts/with-test-services");
    }
    DeliveryCounter dataChanged;
    DeliveryCounter meetingCompleted;
    AppNotificationObserver dataObserver(AppNotifications::dataDidChange, [&] { dataChanged.deliver(); });
    AppNotificationObserver meetingObserver(AppNotifications::developmentMeetingDidComplete,
                                            [&] { meetingCompleted.deliver(); });

    EXPECT_EQ(postFromAnotherProcess(&AppNotifications::postDataDidChange), 0);
    EXPECT_TRUE(dataChanged.waitFor(1));
    // The observer of one name hears only that name (no other test posts this one).
    EXPECT_EQ(meetingCompleted.count(), 0);
    EXPECT_EQ(postFromAnotherProcess(&AppNotifications::postDevelopmentMeetingDidComplete), 0);
    EXPECT_TRUE(meetingCompleted.waitFor(1));
}

TEST(AppNotifications, AHandlerThatThrowsIsLoggedAndTheObserverKeepsDelivering) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "needs a session bus: run the tests through scripts/with-test-services";
    }
    // A name of this test's own on the shared test bus.
    constexpr std::string_view name = "com.pavik.tandrel.observerTestThrowingHandler";
    DeliveryCounter deliveries;
    testing::StandardErrorCapture capture;
    AppNotificationObserver observer(name, [&] {
        deliveries.deliver();
        if (deliveries.count() == 1) {
            throw std::runtime_error("the handler failed");
        }
    });

    AppNotifications::post(name);
    ASSERT_TRUE(deliveries.waitFor(1));
    AppNotifications::post(name);
    EXPECT_TRUE(deliveries.waitFor(2));
    EXPECT_NE(capture.finish().find("[paths] notification_handler_threw"), std::string::npos);
}

TEST(AppNotifications, PostingWithoutASessionBusLogsAndReturns) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    testing::StandardErrorCapture capture;
    AppNotifications::postDataDidChange();
    EXPECT_EQ(capture.finish().rfind("[paths] notification_post_failed error_code=", 0), 0u);
    EXPECT_THROW(AppNotificationObserver observer(AppNotifications::dataDidChange, [] {}), platform::SystemError);
}

}  // namespace
}  // namespace tandrel
