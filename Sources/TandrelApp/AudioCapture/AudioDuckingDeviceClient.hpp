#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/AudioCapture/AudioOutputActivityStatus.hpp"
#include "TandrelApp/AudioCapture/AudioRoute.hpp"

namespace tandrel {

// The output operations ducking needs. On the sound server the "elements" of an output are the
// other applications' playback streams on it: ducking mutes them (or lowers them), never the
// output itself. Every operation is synchronous and never fails loudly: a read that fails gives
// none, a write that fails gives false.
class AudioDuckingDeviceClient {
public:
    // One playback stream, named so that a stream whose number the server gave to another one
    // since is not taken for it.
    struct StreamIdentity {
        std::uint32_t index = 0;
        std::optional<std::int64_t> processID;
        std::optional<std::string> applicationName;
        bool operator==(const StreamIdentity&) const = default;
    };
    enum class ElementProperty { mute, volume };

    virtual ~AudioDuckingDeviceClient() = default;

    virtual std::optional<std::uint32_t> defaultOutputDeviceID() = 0;
    virtual bool deviceExists(std::uint32_t deviceID) = 0;
    virtual std::optional<double> nominalSampleRate(std::uint32_t deviceID) = 0;
    // Other processes' streams on the device that have the property (volume: a settable volume).
    virtual std::vector<StreamIdentity> supportedElements(ElementProperty property, std::uint32_t deviceID) = 0;
    // Reads and writes of one stream; none or false when it is gone or is another stream now.
    virtual std::optional<bool> isMuted(const StreamIdentity& element) = 0;
    virtual bool setMuted(bool muted, const StreamIdentity& element) = 0;
    // The stream's volume per channel on the server's scale (65536 is 100 %).
    virtual std::optional<std::vector<std::uint32_t>> channelVolumes(const StreamIdentity& element) = 0;
    virtual bool setChannelVolumes(const std::vector<std::uint32_t>& volumes, const StreamIdentity& element) = 0;
    virtual AudioOutputRouteKind defaultOutputRouteKind() = 0;
    virtual AudioOutputActivityStatus outputActivityStatus() = 0;
};

}  // namespace tandrel
