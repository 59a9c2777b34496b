#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "Platform/Process/ChildProcess.hpp"
#include "Platform/Signals/TerminationSignals.hpp"

namespace tandrel::platform {
namespace {

bool readable(int descriptor)
{
    pollfd entry{descriptor, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(TerminationSignalsTest, ARequestWaitsOnTheDescriptorInsteadOfEndingTheProcess)
{
    TerminationSignals signals;
    EXPECT_FALSE(readable(signals.fileDescriptor()));
    EXPECT_EQ(signals.takePending(), 0);

    for (const int request : {SIGTERM, SIGINT}) {
        ASSERT_EQ(raise(request), 0);
        EXPECT_TRUE(readable(signals.fileDescriptor()));
        EXPECT_EQ(signals.takePending(), request);
        EXPECT_FALSE(readable(signals.fileDescriptor())) << "consumed";
    }
}

// The process blocks its termination signals to read them from the descriptor; the children it
// runs must not inherit that, or they could never be asked to end.
TEST(TerminationSignalsTest, AChildOfTheProcessStillEndsWhenAskedTo)
{
    TerminationSignals signals;
    ChildProcess child("/bin/sleep", {"30"});
    child.run();
    ASSERT_TRUE(child.isRunning());
    child.terminate();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (child.isRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(child.isRunning()) << "the child ignored the request to end";
}

}  // namespace
}  // namespace tandrel::platform
