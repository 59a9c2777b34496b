#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Executor.hpp"
#include "MeetingPolicyKit/Detection/MeetingDetectionTrigger.hpp"
#include "TandrelApp/Workspace/RunningAppSnapshot.hpp"
#include "TandrelApp/Workspace/WorkspaceService.hpp"

namespace tandrel {

// The running applications and the frontmost one, refreshed whenever the workspace reports an
// application activated, launched or terminated; each such refresh is followed by onChanged with
// workspaceActivated. Main thread only: the workspace's notifications are handed to `main`.
class RunningApplicationStore : public std::enable_shared_from_this<RunningApplicationStore> {
public:
    static std::shared_ptr<RunningApplicationStore> make(WorkspaceService& workspace, Executor& main);
    ~RunningApplicationStore();

    std::function<void(MeetingDetectionTrigger)> onChanged;

    // Refreshes once (without onChanged) and observes the workspace; nothing when started.
    void start();
    // Stops observing and forgets the applications; nothing when stopped.
    void stop();

    const std::vector<RunningAppSnapshot>& runningApps() const { return runningApps_; }
    const std::optional<std::string>& foregroundBundleID() const { return foregroundBundleID_; }
    bool isStarted() const { return isStarted_; }

private:
    RunningApplicationStore(WorkspaceService& workspace, Executor& main) : workspace_(workspace), main_(main) {}
    void refreshState();

    WorkspaceService& workspace_;
    Executor& main_;
    std::vector<WorkspaceService::ObserverToken> observers_;
    std::vector<RunningAppSnapshot> runningApps_;
    std::optional<std::string> foregroundBundleID_;
    bool isStarted_ = false;
};

}  // namespace tandrel
