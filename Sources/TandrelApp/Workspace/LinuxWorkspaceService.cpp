#include "TandrelApp/Workspace/LinuxWorkspaceService.hpp"

#include "Platform/X11/XWindowReader.hpp"

namespace tandrel {

std::optional<std::string> LinuxWorkspaceService::ownApplicationID(const platform::RunningProcess& process) {
    return process.flatpakID ? process.flatpakID : process.desktopID;
}

LinuxWorkspaceService::LinuxWorkspaceService(BundleIDMapping bundleIDOf, std::chrono::milliseconds interval)
    : bundleIDOf_(std::move(bundleIDOf)), interval_(interval) {}

LinuxWorkspaceService::~LinuxWorkspaceService() {
    if (poller_.joinable()) {
        poller_.request_stop();
        wake_.notify_all();
        poller_.join();
    }
}

LinuxWorkspaceService::Picture LinuxWorkspaceService::read() {
    Picture picture;
    // A connection per reading: the X server may come and go while the app runs.
    if (const auto reader = platform::XWindowReader::open()) {
        if (const auto active = reader->activeWindow()) {
            if (const auto window = reader->window(*active)) {
                picture.activeProcess = window->processID;
            }
        }
    }
    for (const platform::RunningProcess& process : platform::runningProcessesOfThisUser()) {
        picture.applications.push_back({bundleIDOf_(process), std::nullopt, process.processID,
                                        picture.activeProcess && *picture.activeProcess == process.processID});
    }
    return picture;
}

std::vector<WorkspaceApplication> LinuxWorkspaceService::runningApplications() { return read().applications; }

std::optional<WorkspaceApplication> LinuxWorkspaceService::frontmostApplication() {
    for (WorkspaceApplication& application : read().applications) {
        if (application.isActive) {
            return application;
        }
    }
    return std::nullopt;
}

WorkspaceService::ObserverToken LinuxWorkspaceService::addObserver(std::function<void()> changed) {
    std::lock_guard guard(lock_);
    const ObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(changed));
    if (!poller_.joinable()) {
        poller_ = std::jthread([this](std::stop_token stop) { poll(stop); });
    }
    return token;
}

void LinuxWorkspaceService::removeObserver(ObserverToken token) {
    std::lock_guard guard(lock_);
    observers_.erase(token);
}

void LinuxWorkspaceService::poll(std::stop_token stop) {
    Picture last = read();
    while (!stop.stop_requested()) {
        {
            std::unique_lock guard(lock_);
            wake_.wait_for(guard, stop, interval_, [] { return false; });
        }
        if (stop.stop_requested()) {
            return;
        }
        Picture now = read();
        if (now == last) {
            continue;
        }
        last = std::move(now);
        std::vector<std::function<void()>> observers;
        {
            std::lock_guard guard(lock_);
            for (const auto& [token, observer] : observers_) {
                observers.push_back(observer);
            }
        }
        for (const auto& observer : observers) {
            observer();
        }
    }
}

}  // namespace tandrel
