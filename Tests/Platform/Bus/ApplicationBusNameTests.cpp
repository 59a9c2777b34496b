// The running instance's name on the private session bus of scripts/with-test-services: owned
// once, activated through org.freedesktop.Application by whoever finds it owned.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "Platform/Bus/ApplicationBusName.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel::platform {
namespace {

using namespace std::chrono_literals;

TEST(ApplicationBusName, TheObjectPathFollowsTheName)
{
    EXPECT_EQ(applicationObjectPath("com.pavik.velloro.Dev"), "/com/pavik/velloro/Dev");
    EXPECT_EQ(applicationObjectPath("com.pavik.velloro"), "/com/pavik/velloro");
}

TEST(ApplicationBusName, OneOwnerAnswersActivateAndTheNameIsFreeOnceItGoes)
{
    sd_bus* probe = nullptr;
    if (sd_bus_open_user(&probe) < 0) {
        TANDREL_MISSING_SERVICE("needs a session bus: run the tests through scripts/with-test-services");
    }
    sd_bus_flush_close_unref(probe);
    // A name of this process alone: the suites share the bus.
    const std::string name = "com.pavik.velloro.Test" + std::to_string(getpid());

    std::mutex lock;
    std::condition_variable activated;
    int activations = 0;
    auto owner = ApplicationBusName::claim(name, [&] {
        std::lock_guard guard(lock);
        ++activations;
        activated.notify_all();
    });
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(ApplicationBusName::claim(name, [] {}), nullptr) << "a second instance finds the name owned";

    activateApplication(name);
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(activated.wait_for(guard, 10s, [&] { return activations == 1; }));
    }

    owner.reset();
    EXPECT_THROW(activateApplication(name), SystemError) << "nobody answers once the owner is gone";
    EXPECT_NE(ApplicationBusName::claim(name, [] {}), nullptr) << "and the next start owns it";
}

}  // namespace
}  // namespace tandrel::platform
