#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include <nlohmann/json_fwd.hpp>

namespace tandrel {

// Statistics of a stream of samples as a stored record: counts, root mean square and peak on the
// scale -1 to 1. Encoded under "sampleCount", "zeroSampleCount", "rms", "peak".
struct AudioSampleStatsSnapshot {
    std::int64_t sampleCount = 0;
    std::int64_t zeroSampleCount = 0;
    double rms = 0;
    double peak = 0;
    bool operator==(const AudioSampleStatsSnapshot&) const = default;
};
void to_json(nlohmann::json& json, const AudioSampleStatsSnapshot& snapshot);
void from_json(const nlohmann::json& json, AudioSampleStatsSnapshot& snapshot);

// Running statistics of every sample added so far.
struct AudioSampleStats {
    std::int64_t sampleCount = 0;
    std::int64_t zeroSampleCount = 0;
    double sumSquares = 0;
    double peak = 0;

    void addFloats(std::span<const float> samples) noexcept {
        for (const float sample : samples) {
            add(sample);
        }
    }
    // 16-bit samples count as value / 32768.
    void addInt16(std::span<const std::int16_t> samples) noexcept {
        for (const std::int16_t sample : samples) {
            add(static_cast<double>(sample) / 32768.0);
        }
    }
    AudioSampleStatsSnapshot snapshot() const noexcept {
        return {sampleCount, zeroSampleCount, sampleCount >= 1 ? std::sqrt(sumSquares / static_cast<double>(sampleCount)) : 0,
                peak};
    }

private:
    void add(double sample) noexcept {
        ++sampleCount;
        zeroSampleCount += sample == 0 ? 1 : 0;
        sumSquares += sample * sample;
        peak = std::fmax(peak, std::fabs(sample));
    }
};

}  // namespace tandrel
