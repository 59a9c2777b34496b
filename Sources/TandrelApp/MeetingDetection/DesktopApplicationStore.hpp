#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Detection/MeetingDetectionTrigger.hpp"
#include "TandrelApp/Workspace/RunningAppSnapshot.hpp"

namespace tandrel {

// The running applications and the foreground one, as meeting detection reads them.
struct RunningApplications {
    std::vector<RunningAppSnapshot> apps;
    std::optional<std::string> foregroundBundleID;
};

// Keeps a snapshot of the running applications (those with a window) and of the foreground
// application for meeting detection. The snapshot is read afresh from its source whenever it
// is refreshed: the desktop tells no one when an application starts, so there is no change
// report to wait for. Main thread only.
class DesktopApplicationStore {
public:
    using Source = std::function<RunningApplications()>;
    // The windows of the X display, each process once, named by the application identity table;
    // nothing without an X server.
    static Source desktopWindows();

    explicit DesktopApplicationStore(Source source) : source_(std::move(source)) {}

    std::function<void(MeetingDetectionTrigger)> onChanged;

    void start();
    void stop();
    // Reads the source again while started; reports workspaceActivated when the foreground
    // application changed.
    void refresh();
    bool isStarted() const { return isStarted_; }
    const std::vector<RunningAppSnapshot>& runningApps() const { return current_.apps; }
    const std::optional<std::string>& foregroundBundleID() const { return current_.foregroundBundleID; }

private:
    Source source_;
    RunningApplications current_;
    bool isStarted_ = false;
};

}  // namespace tandrel
