#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tandrel::platform {

// Converts a stream of mono float samples from one rate to another, keeping its filter state
// from call to call, so that a stream handed over in blocks converts as if in one piece.
// Not thread-safe; one stream per converter.
class SampleRateConverter {
public:
    // Nullptr when the rates are not positive or the converter cannot be set up.
    static std::unique_ptr<SampleRateConverter> make(int inputRate, int outputRate);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    // The most samples one convert() of `inputFrames` may produce.
    std::size_t maximumOutputFrames(std::size_t inputFrames) const noexcept;
    // Converts `input` and writes what is ready into `output` (at least maximumOutputFrames of
    // it long); returns the number written, or -1 when the conversion failed.
    std::ptrdiff_t convert(std::span<const float> input, std::span<float> output) noexcept;
    // The same into a new vector, for callers off the realtime path; empty when it failed.
    std::vector<float> convert(std::span<const float> input);
    // Forgets the held samples, as for a new stream.
    void reset();

private:
    struct State;
    explicit SampleRateConverter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tandrel::platform
