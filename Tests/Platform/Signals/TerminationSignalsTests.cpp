#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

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

}  // namespace
}  // namespace tandrel::platform
