#pragma once

#include <memory>
#include <span>
#include <vector>

namespace tandrel::platform {

// Converts a mono stream of 32-bit float samples from one sample rate to another (FFmpeg's
// resampler), keeping the filter's state from one block to the next. Not thread-safe.
class SampleRateConverter {
public:
    // None when the resampler cannot be set up for these rates.
    static std::unique_ptr<SampleRateConverter> make(int inputRate, int outputRate);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    // The output for `input`; the filter may hold back a few samples until the next block.
    std::vector<float> convert(std::span<const float> input);
    // Forgets the held samples, as for a new stream.
    void reset();

private:
    struct State;
    explicit SampleRateConverter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tandrel::platform
