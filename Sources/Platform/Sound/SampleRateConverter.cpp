#include "Platform/Sound/SampleRateConverter.hpp"

#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace tandrel::platform {

struct SampleRateConverter::State {
    SwrContext* context = nullptr;
    ~State() { swr_free(&context); }
};

std::unique_ptr<SampleRateConverter> SampleRateConverter::make(int inputRate, int outputRate) {
    if (inputRate <= 0 || outputRate <= 0) {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&state->context, &mono, AV_SAMPLE_FMT_FLT, outputRate, &mono, AV_SAMPLE_FMT_FLT, inputRate, 0,
                            nullptr) < 0 ||
        swr_init(state->context) < 0) {
        return nullptr;
    }
    return std::unique_ptr<SampleRateConverter>(new SampleRateConverter(std::move(state)));
}

SampleRateConverter::SampleRateConverter(std::unique_ptr<State> state) : state_(std::move(state)) {}

SampleRateConverter::~SampleRateConverter() = default;

std::vector<float> SampleRateConverter::convert(std::span<const float> input) {
    const int inputCount = static_cast<int>(input.size());
    const int capacity = swr_get_out_samples(state_->context, inputCount);
    if (capacity <= 0) {
        return {};
    }
    std::vector<float> output(static_cast<std::size_t>(capacity));
    auto* out = reinterpret_cast<std::uint8_t*>(output.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    const int produced = swr_convert(state_->context, &out, capacity, inputCount > 0 ? &in : nullptr, inputCount);
    output.resize(produced > 0 ? static_cast<std::size_t>(produced) : 0);
    return output;
}

void SampleRateConverter::reset() {
    swr_close(state_->context);
    swr_init(state_->context);
}

}  // namespace tandrel::platform
