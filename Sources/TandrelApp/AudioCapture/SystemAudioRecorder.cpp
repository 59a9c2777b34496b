#include "TandrelApp/AudioCapture/SystemAudioRecorder.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Sound/SampleRateConverter.hpp"
#include "Platform/Sound/SoundRecordStream.hpp"
#include "TandrelApp/AudioCapture/CoreAudioRealtimeConsumer.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using namespace std::chrono_literals;

constexpr const char* errorDomain = "SystemAudio";
constexpr double outputRate = 16000;
constexpr auto stopWait = 3s;
constexpr std::size_t readChunkSamples = 1600;  // 100 ms

Error systemAudioError(std::int64_t code, const char* description) { return Error(errorDomain, code, description); }

std::string_view headerBytes(const std::array<std::uint8_t, WavWriter::headerSize>& header) {
    return std::string_view(reinterpret_cast<const char*>(header.data()), header.size());
}

bool isOutputRate(double rate) { return std::fabs(rate - outputRate) <= 1; }

}  // namespace

SystemAudioRecorder::SystemAudioRecorder(TemporaryArtifactManager& temporaryArtifacts,
                                         std::chrono::milliseconds captureStartTimeout,
                                         CaptureStartOperation captureStartOperation,
                                         std::function<void()> captureStartTimeoutObserver)
    : temporaryArtifacts_(temporaryArtifacts),
      captureStartTimeout_(captureStartTimeout),
      captureStartOperation_(std::move(captureStartOperation)),
      captureStartTimeoutObserver_(std::move(captureStartTimeoutObserver)) {}

SystemAudioRecorder::~SystemAudioRecorder() { stop(); }

void SystemAudioRecorder::setOnPCMSamples(std::function<void(std::span<const std::int16_t>)> callback) {
    std::lock_guard guard(callbackLock_);
    onPCMSamples_ = std::move(callback);
}

void SystemAudioRecorder::setOnCaptureCommitted(std::function<void()> callback) {
    std::lock_guard guard(callbackLock_);
    onCaptureCommitted_ = std::move(callback);
}

std::optional<std::int64_t> SystemAudioRecorder::deliveredWavSampleIndex() const { return totalBytesWritten_.load() / 2; }

std::optional<std::filesystem::path> SystemAudioRecorder::activeMeetingMediaFileURL() const {
    std::lock_guard guard(diagnosticsLock_);
    return outputURL_;
}

void SystemAudioRecorder::start() {
    if (isRecording_.load()) {
        return;
    }
    const std::filesystem::path file = temporaryArtifacts_.makeArtifactURL(TemporaryArtifactCategory::systemAudio, "wav");
    platform::FileDescriptor descriptor;
    try {
        descriptor = platform::Files::open(file, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        platform::Files::writeEverything(descriptor.get(), headerBytes(WavWriter::header(0)), file);
    } catch (const Error&) {
        descriptor.reset();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw systemAudioError(1, "Could not open output file");
    }
    {
        std::lock_guard gate(gateLock_);
        outputFile_ = std::move(descriptor);
        accepting_ = true;
        paused_ = false;
    }
    {
        std::lock_guard guard(diagnosticsLock_);
        outputURL_ = file;
    }
    totalBytesWritten_.store(0);
    isRecording_.store(true);
    {
        std::lock_guard guard(commitLock_);
        committed_ = false;
    }

    // The capture start races the time-out; a late start still counts once it committed.
    std::future<void> capture = std::async(std::launch::async, [this] {
        if (captureStartOperation_) {
            captureStartOperation_([this] { commit(); });
        } else {
            startStream();
        }
        Log::systemAudio().publicNotice("scstream_capture_started");
    });
    std::exception_ptr failure;
    if (capture.wait_for(captureStartTimeout_) == std::future_status::ready) {
        try {
            capture.get();
            return;
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        if (captureStartTimeoutObserver_) {
            captureStartTimeoutObserver_();
        }
        capture.wait();
        failure = std::make_exception_ptr(systemAudioError(3, "Timed out while starting system audio capture"));
    }
    bool committed = false;
    {
        std::lock_guard guard(commitLock_);
        committed = committed_;
    }
    if (!committed) {
        Log::systemAudio().publicError("scstream_start_failed");
        failedStartCleanup();
    }
    std::rethrow_exception(failure);
}

void SystemAudioRecorder::startStream() {
    platform::SoundRecordStream::Options options;
    options.clientName = "Velloro";
    options.streamName = "System audio";
    options.sourceName = "@DEFAULT_MONITOR@";
    options.sampleRate = static_cast<std::uint32_t>(outputRate);
    options.channels = 1;
    options.fragmentFrames = 320;  // 20 ms
    options.adjustLatency = true;
    const auto deadline = std::chrono::steady_clock::now() + captureStartTimeout_;
    std::unique_ptr<platform::SoundRecordStream> stream = platform::SoundRecordStream::open(options, deadline);
    stream->start(deadline);
    {
        std::lock_guard guard(streamLock_);
        stream_ = std::move(stream);
        captureThreadShouldEnd_.store(false);
        captureThread_ = std::thread([this] { captureLoop(); });
    }
    commit();
}

void SystemAudioRecorder::commit() {
    {
        std::lock_guard guard(commitLock_);
        if (committed_) {
            return;
        }
        committed_ = true;
    }
    std::function<void()> committed;
    {
        std::lock_guard guard(callbackLock_);
        committed = onCaptureCommitted_;
    }
    if (committed) {
        committed();
    }
}

void SystemAudioRecorder::captureLoop() {
    platform::SoundRecordStream& stream = *stream_;
    std::vector<float> samples(readChunkSamples);
    const AudioStreamFormat format = AudioStreamFormat::float32(outputRate, 1);
    for (;;) {
        const bool ending = captureThreadShouldEnd_.load();
        stream.waitReadable(100ms);
        for (std::size_t count = stream.read(samples); count > 0; count = stream.read(samples)) {
            handleSampleBuffer({format, std::as_bytes(std::span<const float>(samples.data(), count))});
        }
        if (ending) {
            return;
        }
    }
}

void SystemAudioRecorder::pause() {
    if (!isRecording_.load()) {
        return;
    }
    std::lock_guard gate(gateLock_);
    paused_ = true;
}

void SystemAudioRecorder::resume() {
    if (!isRecording_.load()) {
        return;
    }
    std::lock_guard gate(gateLock_);
    paused_ = false;
}

void SystemAudioRecorder::handleSampleBuffer(const SampleBuffer& buffer) {
    std::vector<std::int16_t> output;
    {
        std::lock_guard gate(gateLock_);
        if (!accepting_ || paused_) {
            return;
        }
        std::unique_lock diagnostics(diagnosticsLock_);
        ++diagnostics_.callbackCount;
        if (buffer.data.empty()) {
            ++diagnostics_.emptyBufferCount;
            return;
        }
        ++diagnostics_.bufferCount;
        diagnostics_.inputByteCount += static_cast<std::int64_t>(buffer.data.size());
        diagnostics_.sourceSampleRate = buffer.format.sampleRate;
        diagnostics_.sourceChannels = buffer.format.channelsPerFrame;
        const std::uint32_t channels = std::max<std::uint32_t>(buffer.format.channelsPerFrame, 1);
        if (buffer.format.isFloat && buffer.format.bitsPerChannel == 32) {
            const std::size_t frames = buffer.data.size() / 4 / channels;
            std::vector<float> mono(frames);
            for (std::size_t frame = 0; frame < frames; ++frame) {
                float sum = 0;
                for (std::uint32_t channel = 0; channel < channels; ++channel) {
                    float sample;
                    std::memcpy(&sample, buffer.data.data() + (frame * channels + channel) * 4, 4);
                    sum += sample;
                }
                mono[frame] = sum / static_cast<float>(channels);
            }
            diagnostics_.preConversion.addFloats(mono);
            if (!isOutputRate(buffer.format.sampleRate)) {
                // Written at 16 kHz whatever rate it came at: the header says 16 kHz.
                const int rate = static_cast<int>(std::lround(buffer.format.sampleRate));
                auto& converter = converters_[rate];
                if (!converter) {
                    converter = platform::SampleRateConverter::make(rate, static_cast<int>(outputRate));
                }
                std::vector<float> resampled(converter ? converter->maximumOutputFrames(mono.size()) : 0);
                const std::ptrdiff_t produced = converter ? converter->convert(mono, resampled) : -1;
                if (produced < 0) {
                    ++diagnostics_.unsupportedFormatCount;
                    diagnostics.unlock();
                    Log::systemAudio().publicNotice("unsupported_scstream_float_pcm_format_rate");
                    return;
                }
                resampled.resize(static_cast<std::size_t>(produced));
                mono = std::move(resampled);
            }
            output.resize(mono.size());
            std::transform(mono.begin(), mono.end(), output.begin(), CoreAudioRealtimeConsumer::int16Sample);
        } else if (buffer.format.isLinearPCM && buffer.format.bitsPerChannel == 16 && !buffer.format.isFloat &&
                   isOutputRate(buffer.format.sampleRate)) {
            std::vector<std::int16_t> input(buffer.data.size() / 2);
            std::memcpy(input.data(), buffer.data.data(), input.size() * 2);
            diagnostics_.preConversion.addInt16(input);
            if (channels == 1) {
                output = std::move(input);
            } else {
                const std::size_t frames = input.size() / channels;
                output.resize(frames);
                for (std::size_t frame = 0; frame < frames; ++frame) {
                    std::int64_t sum = 0;
                    for (std::uint32_t channel = 0; channel < channels; ++channel) {
                        sum += input[frame * channels + channel];
                    }
                    output[frame] = static_cast<std::int16_t>(std::clamp<std::int64_t>(sum / channels, -32768, 32767));
                }
            }
        } else {
            ++diagnostics_.unsupportedFormatCount;
            diagnostics.unlock();
            Log::systemAudio().publicNotice("unsupported_scstream_integer_pcm_format_rate");
            return;
        }
        diagnostics_.postConversion.addInt16(output);
        diagnostics_.bytesWritten += static_cast<std::int64_t>(output.size() * 2);
        diagnostics.unlock();
        writeSamples(output);
    }
    std::function<void(std::span<const std::int16_t>)> deliver;
    {
        std::lock_guard guard(callbackLock_);
        deliver = onPCMSamples_;
    }
    if (deliver) {
        deliver(output);
    }
}

// With the gate lock held.
void SystemAudioRecorder::writeSamples(std::span<const std::int16_t> samples) {
    if (!outputFile_.valid() || samples.empty()) {
        return;
    }
    try {
        platform::Files::writeEverything(
            outputFile_.get(), std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size_bytes()));
        totalBytesWritten_.fetch_add(static_cast<std::int64_t>(samples.size_bytes()));
    } catch (const std::exception&) {
        // The file keeps what was written before; its header will say exactly that much.
        Log::systemAudio().publicError("system_audio_write_failed");
    }
}

void SystemAudioRecorder::stopStream() {
    std::unique_ptr<platform::SoundRecordStream> stream;
    std::thread thread;
    {
        std::lock_guard guard(streamLock_);
        stream = std::move(stream_);
        thread = std::move(captureThread_);
    }
    if (stream) {
        try {
            stream->stop(std::chrono::steady_clock::now() + stopWait);
        } catch (const std::exception&) {
            // A stream that does not stop in time is dropped all the same.
        }
        captureThreadShouldEnd_.store(true);
        stream->wake();
    }
    if (thread.joinable()) {
        thread.join();
    }
}

void SystemAudioRecorder::failedStartCleanup() {
    isRecording_.store(false);
    std::optional<std::filesystem::path> url;
    {
        std::lock_guard gate(gateLock_);
        accepting_ = false;
        paused_ = false;
    }
    setOnPCMSamples(nullptr);
    stopStream();
    {
        std::lock_guard gate(gateLock_);
        if (outputFile_.valid()) {
            outputFile_.reset();
        }
    }
    {
        std::lock_guard guard(diagnosticsLock_);
        url = std::exchange(outputURL_, std::nullopt);
    }
    discardHeaderOnlySystemAudio(url);
    totalBytesWritten_.store(0);
}

std::optional<std::filesystem::path> SystemAudioRecorder::stop() {
    {
        std::lock_guard gate(gateLock_);
        if (!isRecording_.load() && !outputFile_.valid() && !activeMeetingMediaFileURL()) {
            return std::nullopt;
        }
        accepting_ = false;
        paused_ = false;
    }
    isRecording_.store(false);
    setOnPCMSamples(nullptr);
    stopStream();
    const std::int64_t bytes = totalBytesWritten_.load();
    {
        std::lock_guard gate(gateLock_);
        if (outputFile_.valid()) {
            try {
                const auto size = static_cast<std::uint32_t>(std::clamp<std::int64_t>(bytes, 0, 0xFFFFFFFF));
                platform::Files::writeEverythingAt(outputFile_.get(), headerBytes(WavWriter::header(size)), 0);
            } catch (const std::exception&) {
                Log::systemAudio().publicError("system_audio_header_failed");
            }
            outputFile_.reset();
        }
    }
    std::optional<std::filesystem::path> url;
    {
        std::lock_guard guard(diagnosticsLock_);
        url = std::exchange(outputURL_, std::nullopt);
    }
    totalBytesWritten_.store(0);
    Log::systemAudio().publicNotice("capture_stopped", {LogPublicField::bytes("bytes", bytes)});
    if (bytes < 1) {
        return discardHeaderOnlySystemAudio(url);
    }
    return url;
}

SystemAudioCaptureDiagnosticsSnapshot SystemAudioRecorder::diagnosticsSnapshot() const {
    std::lock_guard guard(diagnosticsLock_);
    SystemAudioCaptureDiagnosticsSnapshot snapshot;
    snapshot.backend = "PulseAudioMonitorStream";
    snapshot.callbackCount = diagnostics_.callbackCount;
    snapshot.bufferCount = diagnostics_.bufferCount;
    snapshot.emptyBufferCount = diagnostics_.emptyBufferCount;
    snapshot.unsupportedFormatCount = diagnostics_.unsupportedFormatCount;
    snapshot.inputByteCount = diagnostics_.inputByteCount;
    snapshot.bytesWritten = diagnostics_.bytesWritten;
    snapshot.sourceSampleRate = diagnostics_.sourceSampleRate;
    snapshot.sourceChannels = diagnostics_.sourceChannels;
    snapshot.preConversion = diagnostics_.preConversion.snapshot();
    snapshot.postConversion = diagnostics_.postConversion.snapshot();
    return snapshot;
}

}  // namespace tandrel
