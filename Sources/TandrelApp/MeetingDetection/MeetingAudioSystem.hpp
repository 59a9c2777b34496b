#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MeetingPolicyKit/Detection/AudioProcessActivity.hpp"

namespace tandrel {

// What meeting detection reads of the sound server: who captures audio input, and whether an
// input device is in use. Calls block briefly; every failure is an empty answer (no evidence),
// never an error. A device id is the server's source index plus one, so that 0 stays "no
// device" as the detection pass reads it. Thread-safe.
class MeetingAudioSystem {
public:
    virtual ~MeetingAudioSystem() = default;
    // Every process capturing input now, in the server's order.
    virtual std::vector<AudioProcessActivity> activeInputProcesses() = 0;
    // Whether some stream records from the input device `deviceID`; false for 0.
    virtual bool isInputDeviceRunning(std::uint32_t deviceID) = 0;
    // The current default input device, or none.
    virtual std::optional<std::uint32_t> defaultInputDeviceID() = 0;
    // Calls `onChange` on a thread of its own whenever devices, defaults or streams change,
    // until the handle goes; none when no sound server answers.
    virtual std::shared_ptr<void> watchChanges(std::function<void()> onChange) = 0;
};

}  // namespace tandrel
