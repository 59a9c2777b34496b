#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TandrelApp/MeetingDetection/MeetingAudioSystem.hpp"

namespace tandrel::testing {

// A sound server in memory: the processes that capture, whether the input device runs, the
// default input, and the change callback, which the test calls as the watcher's thread would.
class FakeMeetingAudioSystem final : public MeetingAudioSystem {
public:
    std::vector<AudioProcessActivity> activeInputProcesses() override {
        ++refreshes;
        return processes;
    }
    bool isInputDeviceRunning(std::uint32_t deviceID) override { return deviceID != 0 && running; }
    std::optional<std::uint32_t> defaultInputDeviceID() override { return defaultDevice; }
    std::shared_ptr<void> watchChanges(std::function<void()> onChange) override {
        changed = std::move(onChange);
        auto handle = std::make_shared<int>(0);
        watch = handle;
        return handle;
    }

    std::vector<AudioProcessActivity> processes;
    bool running = false;
    std::optional<std::uint32_t> defaultDevice = 3;
    int refreshes = 0;
    std::function<void()> changed;
    std::weak_ptr<int> watch;
};

inline AudioProcessActivity zoomCapturing(std::int32_t pid = 4242) {
    return AudioProcessActivity{pid, "us.zoom.xos", "Zoom", true, true, {1}};
}

}  // namespace tandrel::testing
