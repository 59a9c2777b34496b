#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tandrel::testing {

// The power of `frequency` in `samples` (Goertzel), normalised by the sample count.
inline double tonePower(std::span<const float> samples, double frequency, double sampleRate) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double previous = 0;
    double beforePrevious = 0;
    for (const float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return power / static_cast<double>(samples.size() * samples.size());
}

// The strongest frequency between 100 Hz and 4 kHz, in steps of 50 Hz.
inline double dominantFrequency(std::span<const float> samples, double sampleRate) {
    double best = 0;
    double bestPower = -1;
    for (double frequency = 100; frequency <= 4000; frequency += 50) {
        const double power = tonePower(samples, frequency, sampleRate);
        if (power > bestPower) {
            bestPower = power;
            best = frequency;
        }
    }
    return best;
}

inline double rms(std::span<const float> samples) {
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

inline std::vector<float> floats(std::span<const std::int16_t> samples) {
    std::vector<float> result;
    result.reserve(samples.size());
    for (const std::int16_t sample : samples) {
        result.push_back(static_cast<float>(sample) / 32767.0f);
    }
    return result;
}

// A 16-bit mono WAV as the recorders write it: its header fields and samples.
struct WavContents {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t dataSize = 0;
    std::vector<float> samples;  // the samples the header's data size covers
};

inline std::optional<WavContents> readWav(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::string(bytes.data(), 4) != "RIFF" || std::string(bytes.data() + 8, 4) != "WAVE" ||
        std::string(bytes.data() + 36, 4) != "data") {
        return std::nullopt;
    }
    const auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    const auto u16 = [&](std::size_t at) {
        std::uint16_t value = 0;
        std::memcpy(&value, bytes.data() + at, 2);
        return value;
    };
    WavContents contents;
    contents.channels = u16(22);
    contents.sampleRate = u32(24);
    contents.bitsPerSample = u16(34);
    contents.dataSize = u32(40);
    if (44 + static_cast<std::size_t>(contents.dataSize) > bytes.size()) {
        return std::nullopt;
    }
    std::vector<std::int16_t> pcm(contents.dataSize / 2);
    std::memcpy(pcm.data(), bytes.data() + 44, pcm.size() * 2);
    contents.samples = floats(pcm);
    return contents;
}

}  // namespace tandrel::testing
