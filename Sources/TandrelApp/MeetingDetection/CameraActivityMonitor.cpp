#include "TandrelApp/MeetingDetection/CameraActivityMonitor.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "Platform/Process/OpenFileHolders.hpp"

namespace tandrel {

CameraActivityMonitor::CameraActivityMonitor(Executor& main, CameraDeviceLocations locations, Log log)
    : main_(main), configuration_(std::move(locations)), log_(std::move(log)) {}

CameraActivityMonitor::~CameraActivityMonitor() { stop(); }

void CameraActivityMonitor::start() {
    installDeviceListListener();
    refreshDeviceListeners();
}

void CameraActivityMonitor::stop() {
    removeAllDeviceListeners();
    if (watcher_) {
        watcher_->remove(deviceListWatch_);
    }
    deviceListWatch_ = -1;
    watcher_.reset();  // joins its thread: no post follows
}

void CameraActivityMonitor::installDeviceListListener() {
    std::weak_ptr<int> alive = alive_;
    // Runs on the watcher's thread: only hands the work to the main thread.
    watcher_ = platform::FileChangeWatcher::start([this, alive, &main = main_] {
        main.post([this, alive] {
            if (!alive.expired() && watcher_) {
                refreshDeviceListeners();
            }
        });
    });
    if (watcher_) {
        deviceListWatch_ = watcher_->watchFolderEntries(configuration_.deviceFolder);
    }
}

std::vector<std::filesystem::path> CameraActivityMonitor::enumerateCameraDevices() const {
    std::vector<std::filesystem::path> devices;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(configuration_.deviceFolder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > configuration_.nodePrefix.size() && name.starts_with(configuration_.nodePrefix) &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(configuration_.nodePrefix.size()), name.end(),
                        [](unsigned char c) { return c >= '0' && c <= '9'; })) {
            devices.push_back(entry.path());
        }
    }
    std::ranges::sort(devices);
    return devices;
}

void CameraActivityMonitor::refreshDeviceListeners() {
    const auto current = enumerateCameraDevices();
    const std::set<std::filesystem::path> present(current.begin(), current.end());
    std::erase_if(monitoredDevices_, [&](const auto& entry) {
        if (present.contains(entry.first)) {
            return false;
        }
        if (watcher_) {
            watcher_->remove(entry.second);
        }
        return true;
    });
    for (const auto& device : current) {
        if (!monitoredDevices_.contains(device)) {
            monitoredDevices_[device] = watcher_ ? watcher_->watchOpenAndClose(device) : -1;
        }
    }
    checkCameraState();
}

void CameraActivityMonitor::removeAllDeviceListeners() {
    for (const auto& [device, watch] : monitoredDevices_) {
        if (watcher_) {
            watcher_->remove(watch);
        }
    }
    monitoredDevices_.clear();
}

void CameraActivityMonitor::checkCameraState() {
    std::vector<std::filesystem::path> devices;
    for (const auto& [device, watch] : monitoredDevices_) {
        devices.push_back(device);
    }
    const bool running = !devices.empty() && !platform::processesHoldingOpen(devices, configuration_.processRoot).empty();
    if (running == isCameraActive_) {
        return;
    }
    isCameraActive_ = running;
    log_.publicNotice("camera");
    if (onCameraStateChanged) {
        onCameraStateChanged(running);
    }
}

}  // namespace tandrel
