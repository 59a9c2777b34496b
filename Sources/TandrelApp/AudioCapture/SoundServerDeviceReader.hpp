#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/AudioCapture/AudioRoute.hpp"

namespace tandrel {

namespace platform {
class SoundServerContext;
struct SoundDeviceList;
}

// The questions the route controller asks about the machine's audio devices. Never fails: what
// cannot be read counts as absent.
class SoundDeviceReading {
public:
    virtual ~SoundDeviceReading() = default;
    // Recording devices in display order (microphones first); monitors of outputs are not offered.
    virtual std::vector<AudioInputDeviceInfo> availableInputDevices() = 0;
    virtual std::optional<std::uint32_t> builtInInputDeviceID() = 0;
    virtual std::optional<std::uint32_t> inputDeviceID(const std::string& matchingUID) = 0;
    virtual std::optional<std::uint32_t> defaultInputDeviceID() = 0;
    virtual std::optional<std::uint32_t> defaultOutputDeviceID() = 0;
    virtual std::optional<AudioOutputDeviceDescription> outputDeviceDescription(std::uint32_t deviceID) = 0;
    // Makes the input `deviceID` the default of every application; false when it could not.
    virtual bool setDefaultInputDevice(std::uint32_t deviceID) = 0;
};

// Answers from the sound server (PulseAudio or PipeWire's PulseAudio service), asking afresh on
// every call over one connection that is made again when it was lost. Any thread.
class SoundServerDeviceReader : public SoundDeviceReading {
public:
    SoundServerDeviceReader();
    ~SoundServerDeviceReader() override;

    std::vector<AudioInputDeviceInfo> availableInputDevices() override;
    std::optional<std::uint32_t> builtInInputDeviceID() override;
    std::optional<std::uint32_t> inputDeviceID(const std::string& matchingUID) override;
    std::optional<std::uint32_t> defaultInputDeviceID() override;
    std::optional<std::uint32_t> defaultOutputDeviceID() override;
    std::optional<AudioOutputDeviceDescription> outputDeviceDescription(std::uint32_t deviceID) override;
    bool setDefaultInputDevice(std::uint32_t deviceID) override;

    // "0-" for a name with "microphone", "1-" with "macbook", "2-" with "built-in", else "9-",
    // before the lowercased name.
    static std::string inputDeviceSortKey(const std::string& name);

private:
    std::optional<platform::SoundDeviceList> devices();

    std::mutex lock_;  // guards the connection, which is not thread-safe
    std::unique_ptr<platform::SoundServerContext> server_;
};

}  // namespace tandrel
