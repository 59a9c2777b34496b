#include "TandrelApp/AudioCapture/SystemSoundEffects.hpp"

#include <cmath>
#include <numbers>

namespace tandrel {

namespace {

struct Partial {
    double frequency;
    double amplitude;
};

// Decaying partials with a 2 ms rise, so that no effect starts or ends with a click.
std::vector<float> decayingTone(std::initializer_list<Partial> partials, double seconds, double decayPerSecond,
                                int sampleRate)
{
    const auto count = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double rise = std::min(1.0, t / 0.002);
        const double fall = std::min(1.0, (seconds - t) / 0.002);
        double value = 0;
        for (const Partial& partial : partials) {
            value += partial.amplitude * std::sin(2 * std::numbers::pi * partial.frequency * t);
        }
        samples[i] = static_cast<float>(value * std::exp(-decayPerSecond * t) * rise * fall);
    }
    return samples;
}

}  // namespace

std::optional<std::vector<float>> synthesizedSystemSound(const std::string& name, int sampleRate)
{
    if (name == "Tink") {
        return decayingTone({{2400, 0.35}, {4800, 0.08}}, 0.09, 45, sampleRate);
    }
    if (name == "Purr") {
        return decayingTone({{180, 0.3}, {360, 0.12}}, 0.22, 14, sampleRate);
    }
    if (name == "Glass") {
        return decayingTone({{1318.5, 0.3}, {2637, 0.12}, {3955.5, 0.05}}, 0.7, 6, sampleRate);
    }
    return std::nullopt;
}

}  // namespace tandrel
