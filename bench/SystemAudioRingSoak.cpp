// Feeds two system-audio rings at real-time rate from a fake 48 kHz stereo source for one hour of
// audio (VELLORO_SOAK_SECONDS to change it, VELLORO_SOAK_SPEED to run faster than real time) and
// drains them every 2 ms through the real consumer, as the recorder does. Prints what the rings
// refused and exits non-zero when any frame was dropped.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

#include "CoreAudioRealtimeBridge/CoreAudioRealtimeBridge.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRealtimeConsumer.hpp"
#include "TandrelApp/AudioCapture/CoreAudioSystemRecorder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tandrel::CoreAudioSystemRecorder;

constexpr int sampleRate = 48000;
constexpr int framesPerCallback = 480;  // 10 ms, as the sound server hands them over

class CountingSink final : public tandrel::CoreAudioRealtimeByteSink {
public:
    std::size_t write(std::span<const std::byte> bytes) override {
        written += bytes.size();
        return bytes.size();
    }
    std::uint64_t written = 0;
};

double environmentNumber(const char* name, double fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atof(value) : fallback;
}

struct Stream {
    TNDCoreAudioRTRing* ring = TNDCoreAudioRTCreate(CoreAudioSystemRecorder::ringSlotCount,
                                                    CoreAudioSystemRecorder::ringBuffersPerSlot,
                                                    CoreAudioSystemRecorder::ringBytesPerSlot);
    CountingSink sink;
    std::uint64_t callbacks = 0;
    std::uint64_t consumerFailures = 0;
};

}  // namespace

int main() {
    const double seconds = environmentNumber("VELLORO_SOAK_SECONDS", 3600);
    const double speed = environmentNumber("VELLORO_SOAK_SPEED", 1);
    const auto callbacks = static_cast<std::uint64_t>(seconds * sampleRate / framesPerCallback);
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(0.01 / speed));

    std::vector<Stream> streams(2);
    std::atomic<bool> producing{true};
    std::vector<std::thread> threads;
    for (Stream& stream : streams) {
        TNDCoreAudioRTBeginGeneration(stream.ring, 1);
        threads.emplace_back([&stream, callbacks, period] {
            std::vector<float> fragment(framesPerCallback * 2);
            auto next = Clock::now();
            for (std::uint64_t callback = 0; callback < callbacks; ++callback) {
                for (int frame = 0; frame < framesPerCallback; ++frame) {
                    const double time = static_cast<double>(callback * framesPerCallback + frame) / sampleRate;
                    fragment[frame * 2] = fragment[frame * 2 + 1] =
                        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * time));
                }
                TNDCoreAudioRTIOProc(stream.ring, fragment.data(), fragment.size() * sizeof(float), 2);
                ++stream.callbacks;
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
    std::thread drain([&] {
        std::vector<std::unique_ptr<tandrel::CoreAudioRealtimeConsumer>> consumers;
        for (Stream& stream : streams) {
            consumers.push_back(std::make_unique<tandrel::CoreAudioRealtimeConsumer>(
                tandrel::AudioStreamFormat::float32(sampleRate, 2), CoreAudioSystemRecorder::ringBytesPerSlot, stream.sink));
        }
        const auto drainAll = [&] {
            for (std::size_t index = 0; index < streams.size(); ++index) {
                TNDCoreAudioRTReadView view{};
                TNDCoreAudioRTTryClaimWake(streams[index].ring);
                while (TNDCoreAudioRTBeginRead(streams[index].ring, &view)) {
                    try {
                        consumers[index]->process(view);
                    } catch (const std::exception&) {
                        ++streams[index].consumerFailures;
                    }
                    TNDCoreAudioRTEndRead(streams[index].ring);
                }
            }
        };
        while (producing.load()) {
            drainAll();
            std::this_thread::sleep_for(CoreAudioSystemRecorder::drainInterval);
        }
        drainAll();
    });
    const auto started = Clock::now();
    for (std::thread& thread : threads) {
        thread.join();
    }
    producing.store(false);
    drain.join();

    bool dropped = false;
    for (std::size_t index = 0; index < streams.size(); ++index) {
        TNDCoreAudioRTTelemetry telemetry{};
        TNDCoreAudioRTCopyTelemetry(streams[index].ring, &telemetry);
        const std::uint64_t refused = telemetry.callbackCount - telemetry.acceptedSlotCount;
        const double outputSeconds = static_cast<double>(streams[index].sink.written) / 2 / 16000;
        std::printf("stream %zu: %llu callbacks, %llu accepted, %llu full, %llu refused, %llu failed slots, %.1f s written\n",
                    index, static_cast<unsigned long long>(telemetry.callbackCount),
                    static_cast<unsigned long long>(telemetry.acceptedSlotCount),
                    static_cast<unsigned long long>(telemetry.rejectedFullCount), static_cast<unsigned long long>(refused),
                    static_cast<unsigned long long>(streams[index].consumerFailures), outputSeconds);
        dropped = dropped || refused > 0 || streams[index].consumerFailures > 0 || std::fabs(outputSeconds - seconds) > 0.1;
        TNDCoreAudioRTDestroy(streams[index].ring);
    }
    std::printf("%.0f s of audio over two streams in %.1f s: %s\n", seconds,
                std::chrono::duration<double>(Clock::now() - started).count(), dropped ? "frames dropped" : "no frame dropped");
    return dropped ? 1 : 0;
}
