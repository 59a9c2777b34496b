#include "Platform/Sound/SampleRateConverter.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <climits>

namespace tandrel::platform {

struct SampleRateConverter::State {
    ~State() { swr_free(&context); }
    SwrContext* context = nullptr;
    int inputRate = 0;
    int outputRate = 0;
};

SampleRateConverter::SampleRateConverter(std::unique_ptr<State> state) : state_(std::move(state)) {}

SampleRateConverter::~SampleRateConverter() = default;

std::unique_ptr<SampleRateConverter> SampleRateConverter::make(int inputRate, int outputRate) {
    if (inputRate <= 0 || outputRate <= 0) {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->inputRate = inputRate;
    state->outputRate = outputRate;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&state->context, &mono, AV_SAMPLE_FMT_FLT, outputRate, &mono, AV_SAMPLE_FMT_FLT, inputRate,
                            0, nullptr) < 0 ||
        state->context == nullptr || swr_init(state->context) < 0) {
        return nullptr;
    }
    return std::unique_ptr<SampleRateConverter>(new SampleRateConverter(std::move(state)));
}

std::size_t SampleRateConverter::maximumOutputFrames(std::size_t inputFrames) const noexcept {
    // What the filter holds back plus the new input, at the output rate, with room for rounding.
    const std::int64_t held = swr_get_delay(state_->context, state_->outputRate);
    const auto scaled = static_cast<std::int64_t>(inputFrames) * state_->outputRate / state_->inputRate;
    return static_cast<std::size_t>(held + scaled + 64);
}

std::ptrdiff_t SampleRateConverter::convert(std::span<const float> input, std::span<float> output) noexcept {
    if (input.size() > INT_MAX || output.size() > INT_MAX) {
        return -1;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    auto* out = reinterpret_cast<std::uint8_t*>(output.data());
    const int converted =
        swr_convert(state_->context, &out, static_cast<int>(output.size()), &in, static_cast<int>(input.size()));
    return converted < 0 ? -1 : converted;
}

std::vector<float> SampleRateConverter::convert(std::span<const float> input) {
    std::vector<float> output(maximumOutputFrames(input.size()));
    const std::ptrdiff_t produced = convert(input, output);
    output.resize(produced > 0 ? static_cast<std::size_t>(produced) : 0);
    return output;
}

void SampleRateConverter::reset() {
    swr_close(state_->context);
    swr_init(state_->context);
}

}  // namespace tandrel::platform
