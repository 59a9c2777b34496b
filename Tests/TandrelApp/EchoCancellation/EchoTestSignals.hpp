#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace tandrel::test {

// Speech-like test audio: noise whose loudness changes every 60 ms, so its 20 ms envelope has a
// clear shape that a delayed copy can be matched against.
inline std::vector<float> modulatedNoise(std::size_t count, std::uint32_t seed = 7) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> noise(-1.0F, 1.0F);
    std::uniform_real_distribution<float> loudness(0.02F, 0.5F);
    std::vector<float> samples(count);
    float level = loudness(generator);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 960 == 0) {
            level = loudness(generator);
        }
        samples[i] = level * noise(generator);
    }
    return samples;
}

// `source` delayed by `delay` samples (leading silence) and scaled, cut to the same length.
inline std::vector<float> delayed(const std::vector<float>& source, std::size_t delay, float gain = 0.6F) {
    std::vector<float> out(source.size(), 0.0F);
    for (std::size_t i = delay; i < source.size(); ++i) {
        out[i] = gain * source[i - delay];
    }
    return out;
}

}  // namespace tandrel::test
