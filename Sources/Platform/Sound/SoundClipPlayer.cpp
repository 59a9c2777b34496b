#include "Platform/Sound/SoundClipPlayer.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>

namespace tandrel::platform {

namespace {

// Small writes, so that a stop takes effect within a few milliseconds.
constexpr std::size_t chunkFrames = 1024;

}  // namespace

SoundClipPlayer::SoundClipPlayer(std::string clientName, std::vector<float> samples, int sampleRate,
                                 Finished onFinished)
{
    thread_ = std::thread([this, clientName = std::move(clientName), samples = std::move(samples), sampleRate,
                           onFinished = std::move(onFinished)] {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<std::uint32_t>(sampleRate);
        spec.channels = 1;
        // A short server buffer, so that a clip ends (and drains) close to its last sample.
        pa_buffer_attr buffer{};
        buffer.maxlength = static_cast<std::uint32_t>(-1);
        buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(100'000, &spec));
        buffer.prebuf = static_cast<std::uint32_t>(-1);
        buffer.minreq = static_cast<std::uint32_t>(-1);
        buffer.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, clientName.c_str(), PA_STREAM_PLAYBACK, nullptr, "clip", &spec,
                                          nullptr, &buffer, &error);
        Outcome outcome = Outcome::failed;
        if (stream != nullptr) {
            outcome = Outcome::played;
            for (std::size_t offset = 0; offset < samples.size(); offset += chunkFrames) {
                if (stopping_) {
                    outcome = Outcome::stopped;
                    break;
                }
                const std::size_t frames = std::min(chunkFrames, samples.size() - offset);
                if (pa_simple_write(stream, samples.data() + offset, frames * sizeof(float), &error) < 0) {
                    outcome = Outcome::failed;
                    break;
                }
            }
            if (outcome == Outcome::played && pa_simple_drain(stream, &error) < 0) {
                outcome = Outcome::failed;
            }
            if (outcome == Outcome::stopped) {
                pa_simple_flush(stream, &error);
            }
            pa_simple_free(stream);
        }
        if (onFinished) {
            onFinished(outcome);
        }
    });
}

SoundClipPlayer::~SoundClipPlayer() { stop(); }

void SoundClipPlayer::stop()
{
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace tandrel::platform
