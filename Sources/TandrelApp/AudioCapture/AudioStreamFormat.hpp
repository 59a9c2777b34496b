#pragma once

#include <cstdint>

namespace tandrel {

// The layout of a captured stream: what a system-audio capture delivers per frame.
struct AudioStreamFormat {
    bool isLinearPCM = true;
    double sampleRate = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    bool isFloat = false;
    bool isSignedInteger = false;
    bool isBigEndian = false;
    bool operator==(const AudioStreamFormat&) const = default;

    static AudioStreamFormat float32(double sampleRate, std::uint32_t channels) {
        return {true, sampleRate, channels, 32, true, false, false};
    }
    static AudioStreamFormat int16(double sampleRate, std::uint32_t channels) {
        return {true, sampleRate, channels, 16, false, true, false};
    }
};

}  // namespace tandrel
