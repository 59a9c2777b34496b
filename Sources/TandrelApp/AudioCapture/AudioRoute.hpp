#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tandrel {

// The class of an output route: whether the microphone hears what the output plays.
enum class AudioOutputRouteKind { speakerLike, headphoneLike, unknown };
// "speaker-like", "headphone-like", "unknown": the form in logs and route snapshots.
std::string_view text(AudioOutputRouteKind kind);

// One input device offered to the user. On the sound server the uid is the source's name and
// the device ID its index.
struct AudioInputDeviceInfo {
    std::string uid;
    std::string name;
    std::uint32_t deviceID = 0;
    bool isBuiltIn = false;
    bool operator==(const AudioInputDeviceInfo&) const = default;
};

// How a device is attached, from the server's "device.bus".
enum class AudioDeviceTransport { builtIn, usb, bluetooth, other };

// What a route says about where the sound goes, from a port's type or a device's form factor.
enum class AudioRouteTerminal { speaker, receiverSpeaker, headphones, headset, other };

// The facts about one output device that the classifier needs.
struct AudioOutputDeviceDescription {
    std::optional<std::string> name;
    std::optional<AudioDeviceTransport> transportType;
    bool hasOutputStreams = false;
    bool hasInputStreams = false;  // the same device (card or Bluetooth address) also records
    std::set<AudioRouteTerminal> outputTerminalTypes;    // from the active port's type
    std::set<AudioRouteTerminal> outputDataSourceKinds;  // from the device's form factor
    std::optional<double> nominalSampleRate;
    bool operator==(const AudioOutputDeviceDescription&) const = default;
};

// Pure rules over an output description.
namespace AudioRouteClassifier {
struct Classification {
    AudioOutputRouteKind kind = AudioOutputRouteKind::unknown;
    bool isAmbiguousBluetooth = false;
    bool operator==(const Classification&) const = default;
};
AudioOutputRouteKind outputRouteKind(const AudioOutputDeviceDescription& description);
// A Bluetooth output that also records and whose route says nothing: its kind is unknown.
bool isAmbiguousBluetoothWithoutRouteMetadata(const AudioOutputDeviceDescription& description);
Classification outputRouteClassification(const AudioOutputDeviceDescription& description);
}  // namespace AudioRouteClassifier

}  // namespace tandrel
