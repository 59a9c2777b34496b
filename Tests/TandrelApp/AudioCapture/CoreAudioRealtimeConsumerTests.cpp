#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Support/ToneAnalysis.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRealtimeConsumer.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRealtimeConsumerError.hpp"

namespace tandrel {
namespace {

class MemorySink : public CoreAudioRealtimeByteSink {
public:
    std::size_t write(std::span<const std::byte> bytes) override {
        const std::size_t taken = std::min(bytes.size(), limit);
        const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data());
        written.insert(written.end(), samples, samples + taken / 2);
        return taken;
    }
    std::vector<std::int16_t> written;
    std::size_t limit = SIZE_MAX;
};

// One slot built from buffers of float or 16-bit samples, as the ring presents it.
struct Slot {
    std::vector<std::uint8_t> bytes;
    std::vector<TNDCoreAudioRTBufferDescriptor> buffers;

    template <typename Sample>
    Slot& add(const std::vector<Sample>& samples, std::uint32_t channels) {
        const auto offset = static_cast<std::uint32_t>(bytes.size());
        const auto* raw = reinterpret_cast<const std::uint8_t*>(samples.data());
        bytes.insert(bytes.end(), raw, raw + samples.size() * sizeof(Sample));
        buffers.push_back({channels, static_cast<std::uint32_t>(samples.size() * sizeof(Sample)), offset});
        return *this;
    }
    TNDCoreAudioRTReadView view() const {
        return {1, static_cast<std::uint32_t>(buffers.size()), static_cast<std::uint32_t>(bytes.size()), buffers.data(),
                bytes.data()};
    }
};

std::vector<std::int16_t> run(CoreAudioRealtimeConsumer& consumer, const Slot& slot) {
    const auto samples = consumer.process(slot.view());
    return samples ? std::vector<std::int16_t>(samples->begin(), samples->end()) : std::vector<std::int16_t>();
}

TEST(CoreAudioRealtimeConsumerTest, ConvertsSamplesAt16kHzOneForOneWithTheFixedScale) {
    MemorySink sink;
    CoreAudioRealtimeConsumer consumer(AudioStreamFormat::float32(16000.5, 1), 262144, sink);
    EXPECT_EQ(run(consumer, Slot().add<float>({1.0f, -1.0f, 0.5f, 2.0f, -3.0f, 0.0f, NAN}, 1)),
              (std::vector<std::int16_t>{32767, -32767, 16383, 32767, -32767, 0, 32767}));
    EXPECT_EQ(consumer.bytesWritten(), 14);
    EXPECT_EQ(sink.written.size(), 7u);
    EXPECT_EQ(consumer.preConversion().sampleCount, 7);
    EXPECT_EQ(consumer.postConversion().zeroSampleCount, 1);

    CoreAudioRealtimeConsumer integers(AudioStreamFormat::int16(16000, 1), 262144, sink);
    EXPECT_EQ(run(integers, Slot().add<std::int16_t>({-32768, 16384}, 1)), (std::vector<std::int16_t>{-32767, 16383}));
}

TEST(CoreAudioRealtimeConsumerTest, AveragesEveryChannelOfEveryBufferOverTheShortestBuffer) {
    MemorySink sink;
    CoreAudioRealtimeConsumer consumer(AudioStreamFormat::float32(16000, 2), 262144, sink);
    const auto interleaved = run(consumer, Slot().add<float>({0.2f, 0.4f, -0.6f, 0.2f}, 2));
    const auto separate = run(consumer, Slot().add<float>({0.2f, -0.6f}, 1).add<float>({0.4f, 0.2f}, 1));
    EXPECT_EQ(interleaved, separate);
    EXPECT_EQ(interleaved, (std::vector<std::int16_t>{9830, -6553}));
    // The longer buffer's third frame has no partner and is left out.
    EXPECT_EQ(run(consumer, Slot().add<float>({0.5f, 0.5f}, 1).add<float>({0.5f, 0.5f, 0.9f}, 1)).size(), 2u);
}

TEST(CoreAudioRealtimeConsumerTest, RefusesBadFormatsAndLayoutsWithoutWriting) {
    MemorySink sink;
    AudioStreamFormat bigEndian = AudioStreamFormat::float32(48000, 2);
    bigEndian.isBigEndian = true;
    AudioStreamFormat twentyFour = AudioStreamFormat::int16(48000, 2);
    twentyFour.bitsPerChannel = 24;
    for (const AudioStreamFormat& format : {bigEndian, twentyFour, AudioStreamFormat::float32(0, 2),
                                            AudioStreamFormat::float32(48000, 0)}) {
        try {
            CoreAudioRealtimeConsumer refused(format, 262144, sink);
            ADD_FAILURE() << "format accepted";
        } catch (const CoreAudioRealtimeConsumerError& error) {
            EXPECT_EQ(error.errorCode(), CoreAudioRealtimeConsumerError::Code::unsupportedFormat);
        }
    }

    CoreAudioRealtimeConsumer consumer(AudioStreamFormat::float32(16000, 2), 262144, sink);
    Slot odd;
    odd.add<float>({0.1f, 0.2f, 0.3f}, 2);  // three samples are no whole number of stereo frames
    Slot outside = Slot().add<float>({0.1f, 0.2f}, 2);
    outside.buffers[0].byteOffset = 4;
    Slot ragged = Slot().add<float>({0.1f, 0.2f}, 2);
    ragged.buffers[0].byteSize = 6;
    for (const Slot* slot : {&odd, &outside, &ragged}) {
        EXPECT_THROW(consumer.process(slot->view()), CoreAudioRealtimeConsumerError);
    }
    EXPECT_EQ(consumer.bytesWritten(), 0);
    EXPECT_TRUE(sink.written.empty());
}

TEST(CoreAudioRealtimeConsumerTest, ResamplesA48kHzStereoToneAcrossSlotsToOneSampleInThree) {
    MemorySink sink;
    CoreAudioRealtimeConsumer consumer(AudioStreamFormat::float32(48000, 2), 262144, sink);
    constexpr int framesPerSlot = 480;
    constexpr int slots = 200;  // two seconds
    for (int slot = 0; slot < slots; ++slot) {
        std::vector<float> stereo;
        for (int frame = 0; frame < framesPerSlot; ++frame) {
            const double time = static_cast<double>(slot * framesPerSlot + frame) / 48000;
            const auto sample = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * time));
            stereo.push_back(sample);
            stereo.push_back(sample);
        }
        run(consumer, Slot().add(stereo, 2));
    }
    const double expected = slots * framesPerSlot / 3.0;
    EXPECT_NEAR(static_cast<double>(sink.written.size()), expected, 64);
    EXPECT_EQ(consumer.bytesWritten(), static_cast<std::int64_t>(sink.written.size() * 2));
    const std::vector<float> output = testing::floats(sink.written);
    const std::span<const float> steady(output.data() + 1600, output.size() - 1600);
    EXPECT_EQ(testing::dominantFrequency(steady, 16000), 1000);
    EXPECT_NEAR(testing::rms(steady), 0.5 / std::numbers::sqrt2, 0.02);
}

TEST(CoreAudioRealtimeConsumerTest, AShortWriteIsAnErrorThatCountsNothing) {
    MemorySink sink;
    sink.limit = 2;
    CoreAudioRealtimeConsumer consumer(AudioStreamFormat::float32(16000, 1), 262144, sink);
    try {
        consumer.process(Slot().add<float>({0.1f, 0.2f}, 1).view());
        ADD_FAILURE() << "a short write passed";
    } catch (const CoreAudioRealtimeConsumerError& error) {
        EXPECT_EQ(error.errorCode(), CoreAudioRealtimeConsumerError::Code::shortWrite);
        EXPECT_EQ(error.expected, 4);
        EXPECT_EQ(error.actual, 2);
    }
    EXPECT_EQ(consumer.bytesWritten(), 0);
}

}  // namespace
}  // namespace tandrel
