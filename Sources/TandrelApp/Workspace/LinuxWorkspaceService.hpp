#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Process/RunningProcesses.hpp"
#include "TandrelApp/Workspace/WorkspaceService.hpp"

namespace tandrel {

// The desktop's applications on Linux: the user's processes that name an application (its
// Flatpak id or the desktop entry it was launched from, mapped by `bundleIDOf`), the one owning
// the window the window manager calls active (EWMH over X11; none on a Wayland desktop whose
// native windows the X server never sees). Linux announces none of these changes, so a thread
// polls every `interval` and notifies the observers when the applications or the active one
// changed. Thread-safe.
class LinuxWorkspaceService final : public WorkspaceService {
public:
    using BundleIDMapping = std::function<std::optional<std::string>(const platform::RunningProcess&)>;

    // The Flatpak id, else the desktop entry id; none for a process launched from neither.
    static std::optional<std::string> ownApplicationID(const platform::RunningProcess& process);

    explicit LinuxWorkspaceService(BundleIDMapping bundleIDOf = ownApplicationID,
                                   std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    ~LinuxWorkspaceService() override;

    std::vector<WorkspaceApplication> runningApplications() override;
    std::optional<WorkspaceApplication> frontmostApplication() override;
    ObserverToken addObserver(std::function<void()> changed) override;
    void removeObserver(ObserverToken token) override;

private:
    struct Picture {
        std::vector<WorkspaceApplication> applications;
        std::optional<std::int32_t> activeProcess;
        bool operator==(const Picture&) const = default;
    };
    Picture read();
    void poll(std::stop_token stop);

    BundleIDMapping bundleIDOf_;
    std::chrono::milliseconds interval_;
    std::mutex lock_;
    std::condition_variable_any wake_;
    std::map<ObserverToken, std::function<void()>> observers_;
    ObserverToken nextToken_ = 1;
    std::jthread poller_;
};

}  // namespace tandrel
