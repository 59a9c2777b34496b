#pragma once

namespace tandrel {

// Thresholds of overlap-based attribution.
struct SpeakerAttributionConfig {
    // Minimum relative lead of the best speaker's overlap over the runner-up's for a confident choice.
    double ambiguityMarginRatio = 0;
    // How far (seconds) from a span's midpoint the nearest turn may lie for a fallback choice.
    double nearestFallbackMaxGap = 0;

    bool operator==(const SpeakerAttributionConfig&) const = default;
};

}  // namespace tandrel
