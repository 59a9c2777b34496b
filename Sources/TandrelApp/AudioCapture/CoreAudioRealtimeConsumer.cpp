#include "TandrelApp/AudioCapture/CoreAudioRealtimeConsumer.hpp"

#include <cmath>
#include <cstring>

#include "Platform/Sound/SampleRateConverter.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRealtimeConsumerError.hpp"

namespace tandrel {

namespace {

using ConsumerCode = CoreAudioRealtimeConsumerError::Code;

bool isSupported(const AudioStreamFormat& format, std::uint32_t maximumBytesPerSlot) {
    if (maximumBytesPerSlot == 0 || !format.isLinearPCM || !(format.sampleRate > 0) || !std::isfinite(format.sampleRate) ||
        format.channelsPerFrame == 0 || format.isBigEndian) {
        return false;
    }
    return format.isFloat ? format.bitsPerChannel == 32 : format.isSignedInteger && format.bitsPerChannel == 16;
}

}  // namespace

CoreAudioRealtimeConsumer::CoreAudioRealtimeConsumer(AudioStreamFormat format, std::uint32_t maximumBytesPerSlot,
                                                     CoreAudioRealtimeByteSink& sink)
    : format_(format), sink_(sink) {
    if (!isSupported(format, maximumBytesPerSlot)) {
        throw CoreAudioRealtimeConsumerError::of(ConsumerCode::unsupportedFormat);
    }
    // The most frames a slot can carry, at 2 bytes per frame.
    const std::size_t frames = maximumBytesPerSlot / 2;
    maximumFrames_ = frames;
    monoScratch_.reserve(frames);
    int16Scratch_.reserve(frames);
    if (std::fabs(format.sampleRate - outputSampleRate) <= 1) {
        return;
    }
    converter_ = platform::SampleRateConverter::make(static_cast<int>(std::lround(format.sampleRate)),
                                                     static_cast<int>(outputSampleRate));
    if (!converter_) {
        throw CoreAudioRealtimeConsumerError::of(ConsumerCode::resamplerUnavailable);
    }
    const double outputFrames = std::ceil(outputSampleRate / format.sampleRate * static_cast<double>(frames)) + 64;
    if (!std::isfinite(outputFrames) || outputFrames > 4294967295.0) {
        throw CoreAudioRealtimeConsumerError::of(ConsumerCode::resamplerUnavailable);
    }
    outputScratch_.resize(std::max(static_cast<std::size_t>(outputFrames), converter_->maximumOutputFrames(frames)));
    int16Scratch_.reserve(outputScratch_.size());
}

CoreAudioRealtimeConsumer::~CoreAudioRealtimeConsumer() = default;

std::int16_t CoreAudioRealtimeConsumer::int16Sample(float sample) noexcept {
    if (!(sample < 1.0f)) {
        return 32767;
    }
    return static_cast<std::int16_t>(std::fmax(sample, -1.0f) * 32767.0f);
}

std::optional<std::span<const std::int16_t>> CoreAudioRealtimeConsumer::process(const TNDCoreAudioRTReadView& view) {
    const std::uint32_t sampleSize = format_.isFloat ? 4 : 2;
    if (view.buffers == nullptr || view.bytes == nullptr || view.byteCount == 0 || view.bufferCount == 0) {
        throw CoreAudioRealtimeConsumerError::of(ConsumerCode::invalidBufferLayout);
    }
    std::size_t frames = SIZE_MAX;
    std::uint64_t channelTotal = 0;
    for (std::uint32_t index = 0; index < view.bufferCount; ++index) {
        const TNDCoreAudioRTBufferDescriptor& buffer = view.buffers[index];
        if (buffer.channelCount == 0 || buffer.byteSize == 0 ||
            static_cast<std::uint64_t>(buffer.byteOffset) + buffer.byteSize > view.byteCount ||
            buffer.byteSize % sampleSize != 0 || (buffer.byteSize / sampleSize) % buffer.channelCount != 0) {
            throw CoreAudioRealtimeConsumerError::of(ConsumerCode::invalidBufferLayout);
        }
        frames = std::min<std::size_t>(frames, buffer.byteSize / sampleSize / buffer.channelCount);
        channelTotal += buffer.channelCount;
    }

    monoScratch_.assign(frames, 0.0f);
    for (std::uint32_t index = 0; index < view.bufferCount; ++index) {
        const TNDCoreAudioRTBufferDescriptor& buffer = view.buffers[index];
        const std::uint8_t* bytes = view.bytes + buffer.byteOffset;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::uint32_t channel = 0; channel < buffer.channelCount; ++channel) {
                const std::size_t position = frame * buffer.channelCount + channel;
                if (format_.isFloat) {
                    float sample;
                    std::memcpy(&sample, bytes + position * 4, 4);
                    monoScratch_[frame] += sample;
                } else {
                    std::int16_t sample;
                    std::memcpy(&sample, bytes + position * 2, 2);
                    monoScratch_[frame] += static_cast<float>(sample) / 32768.0f;
                }
            }
        }
    }
    const float scale = 1.0f / static_cast<float>(channelTotal);
    for (float& sample : monoScratch_) {
        sample *= scale;
    }
    preConversion_.addFloats(monoScratch_);
    convertToInt16();
    if (int16Scratch_.empty()) {
        return std::nullopt;
    }
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(int16Scratch_.data()),
                                           int16Scratch_.size() * sizeof(std::int16_t));
    const std::size_t written = sink_.write(bytes);
    if (written != bytes.size()) {
        throw CoreAudioRealtimeConsumerError::shortWrite(static_cast<std::int64_t>(bytes.size()),
                                                         static_cast<std::int64_t>(written));
    }
    bytesWritten_ += static_cast<std::int64_t>(written);
    postConversion_.addInt16(int16Scratch_);
    return std::span<const std::int16_t>(int16Scratch_);
}

void CoreAudioRealtimeConsumer::convertToInt16() {
    if (!converter_) {
        int16Scratch_.resize(monoScratch_.size());
        for (std::size_t index = 0; index < monoScratch_.size(); ++index) {
            int16Scratch_[index] = int16Sample(monoScratch_[index]);
        }
        return;
    }
    if (monoScratch_.size() > maximumFrames_ ||
        converter_->maximumOutputFrames(monoScratch_.size()) > outputScratch_.size()) {
        ++unsupportedFormatCount_;
        throw CoreAudioRealtimeConsumerError::of(ConsumerCode::resamplerUnavailable);
    }
    const std::ptrdiff_t produced = converter_->convert(monoScratch_, outputScratch_);
    if (produced < 0) {
        ++unsupportedFormatCount_;
        throw CoreAudioRealtimeConsumerError::of(ConsumerCode::conversionFailed);
    }
    int16Scratch_.resize(static_cast<std::size_t>(produced));
    for (std::size_t index = 0; index < int16Scratch_.size(); ++index) {
        int16Scratch_[index] = int16Sample(outputScratch_[index]);
    }
}

}  // namespace tandrel
