#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Concurrency/Executor.hpp"
#include "Platform/Files/FileChangeWatcher.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// Where the cameras and the processes are found; tests point them at fake nodes.
struct CameraDeviceLocations {
    std::filesystem::path deviceFolder = "/dev";
    std::string nodePrefix = "video";
    std::filesystem::path processRoot = "/proc";
};

// Whether any camera is in use by any process, and when that changes. Cameras are the video
// nodes of the device folder ("/dev/video0", ...); one is in use while some process holds it open.
// The folder is watched for nodes coming and going and every node for opens and closes; each
// change re-reads the holders and reports only a change of the one flag. It does not know who
// uses the camera (the sensor attribution does). Main thread only: the watcher's thread only
// posts to the main executor.
class CameraActivityMonitor {
public:
    explicit CameraActivityMonitor(Executor& main, CameraDeviceLocations locations = CameraDeviceLocations(),
                                   Log log = Log::cameraMonitor());
    ~CameraActivityMonitor();
    CameraActivityMonitor(const CameraActivityMonitor&) = delete;
    CameraActivityMonitor& operator=(const CameraActivityMonitor&) = delete;

    // Set by the owner before start(); called on the main thread with the new flag.
    std::function<void(bool)> onCameraStateChanged;

    // Watches the folder and its cameras and reads their state at once. Call on a stopped monitor.
    void start();
    // Removes every watch. The flag and the callback stay as they are.
    void stop();
    bool isCameraActive() const { return isCameraActive_; }
    std::size_t monitoredDeviceCount() const { return monitoredDevices_.size(); }

private:
    void installDeviceListListener();
    void refreshDeviceListeners();
    void removeAllDeviceListeners();
    void checkCameraState();
    std::vector<std::filesystem::path> enumerateCameraDevices() const;

    Executor& main_;
    CameraDeviceLocations configuration_;
    Log log_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<platform::FileChangeWatcher> watcher_;
    platform::FileChangeWatcher::WatchID deviceListWatch_ = -1;
    std::map<std::filesystem::path, platform::FileChangeWatcher::WatchID> monitoredDevices_;
    bool isCameraActive_ = false;
};

}  // namespace tandrel
