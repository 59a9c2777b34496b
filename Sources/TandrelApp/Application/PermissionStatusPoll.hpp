#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"

namespace tandrel {

// When the settings read the permissions again: while the permissions, dictation or meetings pane
// is selected, at once and then every 2.5 seconds, and whenever the application becomes active
// or the settings tab is shown. The refresh runs on the main executor. Main thread only.
class PermissionStatusPoll {
public:
    static constexpr auto interval = std::chrono::milliseconds(2500);

    PermissionStatusPoll(Executor& mainExecutor, Clock& clock, std::function<void()> refresh);
    ~PermissionStatusPoll();
    PermissionStatusPoll(const PermissionStatusPoll&) = delete;
    PermissionStatusPoll& operator=(const PermissionStatusPoll&) = delete;

    // The settings pane now shown ("permissions", "dictation", "meetings", ...), or the empty
    // string when the settings are not shown.
    void selectPane(const std::string& pane);
    void applicationBecameActive();
    void settingsTabShown();

    bool isPolling() const { return polling_; }

private:
    static bool readsPermissions(const std::string& pane);
    void scheduleNext();

    Executor& mainExecutor_;
    Clock& clock_;
    std::function<void()> refresh_;
    std::string pane_;
    bool polling_ = false;
    Clock::TimerId timer_ = 0;
    // Ticks of an earlier poll, or of a poll that is gone, find their generation stale.
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace tandrel
