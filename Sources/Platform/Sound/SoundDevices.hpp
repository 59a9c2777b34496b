#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::platform {

// The kind of a device's port as the sound server reports it (its numbering).
enum class SoundPortType : std::uint32_t {
    unknown = 0, aux = 1, speaker = 2, headphones = 3, line = 4, mic = 5, headset = 6, handset = 7,
    earpiece = 8, spdif = 9, hdmi = 10, tv = 11, radio = 12, video = 13, usb = 14, bluetooth = 15,
    portable = 16, handsfree = 17, car = 18, hifi = 19, phone = 20, network = 21, analog = 22,
};

// One sink (output) or source (input) of the sound server, with the properties that tell what
// kind of device it is.
struct SoundDeviceInfo {
    std::uint32_t index = 0;
    std::string name;         // stable identifier, such as "alsa_input.usb-…"
    std::string description;  // display name; may be empty
    std::optional<std::uint32_t> cardIndex;
    std::optional<std::uint32_t> monitorOfSink;  // sources only: the sink this source monitors
    std::optional<std::string> bus;              // "device.bus": "pci", "usb", "bluetooth", …
    std::optional<std::string> formFactor;       // "device.form_factor": "internal", "headphone", …
    std::optional<std::string> deviceString;     // "device.string": the card or Bluetooth address
    std::optional<SoundPortType> activePortType;
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    bool isRunning = false;  // some stream records from (or plays into) it right now
    bool operator==(const SoundDeviceInfo&) const = default;
};

struct SoundDeviceList {
    std::optional<std::string> defaultSinkName;
    std::optional<std::string> defaultSourceName;
    std::vector<SoundDeviceInfo> sinks;
    std::vector<SoundDeviceInfo> sources;  // monitors included; see monitorOfSink
};

// One application's playback stream (a sink input).
struct SoundSinkInput {
    std::uint32_t index = 0;
    std::uint32_t sinkIndex = 0;
    std::optional<std::int64_t> processID;     // "application.process.id"
    std::optional<std::string> applicationName;  // "application.name"
    bool muted = false;
    bool corked = false;  // paused by its application: it plays nothing
    bool volumeWritable = false;
    std::vector<std::uint32_t> channelVolumes;  // the server's volume per channel; 65536 is 100 %
    std::optional<std::string> processBinary;  // "application.process.binary"
    bool operator==(const SoundSinkInput&) const = default;
};

// Who an application stream belongs to, as its client told the sound server.
struct SoundStreamOwner {
    std::optional<std::int64_t> processID;         // "application.process.id"
    std::optional<std::string> processBinary;      // "application.process.binary"
    std::optional<std::string> applicationName;    // "application.name"
    std::optional<std::string> applicationID;      // "application.id": often the desktop file id
    std::optional<std::string> sandboxAppID;       // "pipewire.access.portal.app_id": the Flatpak id
    bool operator==(const SoundStreamOwner&) const = default;
};

// One application's record stream (a source output).
struct SoundSourceOutput {
    std::uint32_t index = 0;
    std::uint32_t sourceIndex = 0;
    SoundStreamOwner owner;
    bool corked = false;  // paused: it captures nothing
    bool operator==(const SoundSourceOutput&) const = default;
};

// A module loaded into the sound server, with the arguments it was loaded with.
struct SoundModuleInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string argument;
};

}  // namespace tandrel::platform
