#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "Platform/Bus/AccessibilityBus.hpp"
#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/X11/XDisplayProbe.hpp"
#include "TandrelCLI/Support/PrivateSessionBus.hpp"

namespace tandrel {
namespace {

constexpr std::chrono::milliseconds kProbeTimeout{1000};

// Stands in for the accessibility bus launcher on the test's private session bus: it owns
// "org.a11y.Bus" and names the session bus itself as the accessibility bus, so the probe's
// second connection reaches a real bus daemon.
class AccessibilityBusLauncherStandIn {
public:
    AccessibilityBusLauncherStandIn() {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetAddress", "", "s", &getAddress, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        if (sd_bus_open_user(&bus_) < 0 ||
            sd_bus_add_object_vtable(bus_, nullptr, "/org/a11y/bus", "org.a11y.Bus", vtable, nullptr) < 0 ||
            sd_bus_request_name(bus_, "org.a11y.Bus", 0) < 0) {
            throw std::runtime_error("could not stand in for the accessibility bus launcher");
        }
        stop_ = eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }

    ~AccessibilityBusLauncherStandIn() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
        thread_.join();
        close(stop_);
        sd_bus_flush_close_unref(bus_);
    }

private:
    static int getAddress(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, "s", std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    }

    void serve() {
        while (true) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            pollfd descriptors[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                                     {stop_, POLLIN, 0}};
            if (poll(descriptors, 2, -1) < 0 || descriptors[1].revents != 0) {
                return;
            }
        }
    }

    sd_bus* bus_ = nullptr;
    int stop_ = -1;
    std::thread thread_;
};

TEST(AccessibilityBusProbe, AnswersWhetherTheAdvertisedAccessibilityBusResponds) {
    testing::PrivateSessionBus bus;
    EXPECT_FALSE(platform::accessibilityBusAnswers(kProbeTimeout));
    AccessibilityBusLauncherStandIn launcher;
    EXPECT_TRUE(platform::accessibilityBusAnswers(kProbeTimeout));
}

TEST(AudioSourceProbe, IsFalseWithoutASoundServer) {
    const char* previous = std::getenv("PULSE_SERVER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/tandrel-test-sound-server", 1);
    EXPECT_FALSE(platform::canOpenDefaultAudioSource("probe test", kProbeTimeout));
    if (previous != nullptr) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// A private X server (Xvfb) on a display number it picks itself, stopped with the value.
class PrivateXServer {
public:
    PrivateXServer() {
        int ready[2];
        if (pipe(ready) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const std::string fd = std::to_string(ready[1]);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>(fd.c_str()),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv, environ) != 0) {
            throw std::runtime_error("could not start Xvfb");
        }
        close(ready[1]);
        std::string number;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(ready[0]);
        display_ = ":" + number;
    }

    ~PrivateXServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
};

TEST(XDisplayProbe, ReportsWhatTheDisplayOfDISPLAYAllows) {
    const char* previous = std::getenv("DISPLAY");
    const std::string saved = previous != nullptr ? previous : "";

    setenv("DISPLAY", ":9999", 1);
    const platform::XDisplayAccess none = platform::probeXDisplay();
    EXPECT_FALSE(none.inputEventsAvailable);
    EXPECT_FALSE(none.screenReadable);

    PrivateXServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    const platform::XDisplayAccess granted = platform::probeXDisplay();
    EXPECT_TRUE(granted.inputEventsAvailable);
    EXPECT_TRUE(granted.screenReadable);

    if (previous != nullptr) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace
}  // namespace tandrel
