#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "CoreAudioRealtimeBridge/CoreAudioRealtimeBridge.hpp"
#include "TandrelApp/AudioCapture/AudioSampleStats.hpp"
#include "TandrelApp/AudioCapture/AudioStreamFormat.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRealtimeByteSink.hpp"

namespace tandrel {

namespace platform {
class SampleRateConverter;
}

// Turns the ring slots of one capture generation into 16 kHz mono 16-bit samples: downmixes
// every buffer's channels, resamples with filter state kept across slots, appends the samples
// through the sink and keeps statistics before and after the conversion.
// Not thread-safe; use only on the system-audio recorder's processing queue.
class CoreAudioRealtimeConsumer {
public:
    static constexpr double outputSampleRate = 16000;

    // Throws CoreAudioRealtimeConsumerError: unsupportedFormat for anything but little-endian
    // float32 or signed 16-bit PCM, resamplerUnavailable when the converter cannot be made.
    CoreAudioRealtimeConsumer(AudioStreamFormat format, std::uint32_t maximumBytesPerSlot, CoreAudioRealtimeByteSink& sink);
    ~CoreAudioRealtimeConsumer();
    CoreAudioRealtimeConsumer(const CoreAudioRealtimeConsumer&) = delete;
    CoreAudioRealtimeConsumer& operator=(const CoreAudioRealtimeConsumer&) = delete;

    // Converts and writes one slot and returns the samples written (valid until the next call),
    // none when the slot made no 16 kHz sample. Throws CoreAudioRealtimeConsumerError
    // (invalidBufferLayout, resamplerUnavailable, conversionFailed, shortWrite) or the sink's error;
    // an invalid slot writes nothing.
    std::optional<std::span<const std::int16_t>> process(const TNDCoreAudioRTReadView& view);

    std::int64_t bytesWritten() const noexcept { return bytesWritten_; }
    std::int64_t unsupportedFormatCount() const noexcept { return unsupportedFormatCount_; }
    const AudioSampleStats& preConversion() const noexcept { return preConversion_; }
    const AudioSampleStats& postConversion() const noexcept { return postConversion_; }
    const AudioStreamFormat& format() const noexcept { return format_; }

    // -1 to 1 to 16 bits: clamped, scaled by 32767, truncated toward zero; NaN gives 32767.
    static std::int16_t int16Sample(float sample) noexcept;

private:
    void convertToInt16();

    AudioStreamFormat format_;
    CoreAudioRealtimeByteSink& sink_;
    std::unique_ptr<platform::SampleRateConverter> converter_;
    std::vector<float> monoScratch_;
    std::vector<float> outputScratch_;
    std::vector<std::int16_t> int16Scratch_;
    AudioSampleStats preConversion_;
    AudioSampleStats postConversion_;
    std::int64_t bytesWritten_ = 0;
    std::int64_t unsupportedFormatCount_ = 0;
    std::size_t maximumFrames_ = 0;
};

}  // namespace tandrel
