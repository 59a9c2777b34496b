#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Accessibility/AccessibilityTree.hpp"
#include "Platform/Process/ChildProcess.hpp"

namespace tandrel::testing {

// A fixture program that prints "ready" (and what follows it on the line) once its tree is served.
class AccessibleApplication {
public:
    explicit AccessibleApplication(const std::string& program, std::vector<std::string> arguments = {})
        : process_(program, std::move(arguments)) {
        process_.onOutput = [this](const std::string& chunk) {
            std::lock_guard guard(lock_);
            output_ += chunk;
            changed_.notify_all();
        };
        process_.onExit = [this] {
            std::lock_guard guard(lock_);
            exited_ = true;
            changed_.notify_all();
        };
        process_.run();
    }
    ~AccessibleApplication() { process_.terminate(); }

    bool waitUntilReady() {
        using namespace std::chrono_literals;
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, 20s, [&] { return exited_ || readyLine().has_value(); }) && !exited_;
    }
    // What the program printed after "ready " on its line; empty before it is ready.
    std::string readyWords() {
        std::lock_guard guard(lock_);
        return readyLine().value_or("");
    }
    std::int32_t pid() const { return process_.processID(); }

private:
    std::optional<std::string> readyLine() const {
        const auto start = output_.find("ready");
        const auto end = start == std::string::npos ? std::string::npos : output_.find('\n', start);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        const auto words = start + 5 < end ? output_.substr(start + 6, end - start - 6) : std::string();
        return words;
    }

    platform::ChildProcess process_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string output_;
    bool exited_ = false;
};

// A desktop session starts its accessibility bus at login; the private test session starts it
// here, through the session bus's activation of the launcher.
inline std::unique_ptr<platform::AccessibilityTree> connectedTree(std::chrono::milliseconds callTimeout = std::chrono::seconds(2)) {
    sd_bus* bus = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_open_user(&bus) >= 0) {
        sd_bus_call_method(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &reply, "");
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return platform::connectAccessibilityTree(callTimeout);
}

}  // namespace tandrel::testing
