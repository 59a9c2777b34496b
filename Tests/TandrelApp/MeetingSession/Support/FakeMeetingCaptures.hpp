#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/AudioCapture/MeetingMicRecording.hpp"
#include "TandrelApp/AudioCapture/SystemAudioCapturing.hpp"
#include "TandrelApp/MeetingSession/LiveTranscriptChunk.hpp"
#include "TandrelApp/MeetingSession/MeetingChunkTranscriber.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"

namespace tandrel::testing {

// A microphone whose blocks the test hands in, as the capture thread would.
class FakeMeetingMic final : public MeetingMicRecording {
public:
    void setPreferredInputDeviceID(std::optional<std::uint32_t>) override {}
    std::optional<std::uint32_t> preferredInputDeviceID() const override { return std::nullopt; }
    void setOnRawPCMSamples(SamplesCallback callback) override {
        std::lock_guard guard(lock_);
        onSamples_ = std::move(callback);
    }
    void setOnRecordingFailed(FailureCallback) override {}
    void prepare() override { prepared = true; }
    void start() override { started = true; }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    std::optional<std::filesystem::path> stop() override { return fileOnStop; }
    void cancel() override { cancelled = true; }
    float currentPower() const override { return 0; }
    MeetingMicRecorderDiagnosticsSnapshot diagnosticsSnapshot() const override { return {}; }
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override { return fileOnStop; }

    void deliver(std::span<const std::int16_t> samples) {
        SamplesCallback callback;
        {
            std::lock_guard guard(lock_);
            callback = onSamples_;
        }
        if (callback) {
            callback(std::vector<std::int16_t>(samples.begin(), samples.end()));
        }
    }

    std::atomic<bool> prepared{false}, started{false}, paused{false}, cancelled{false};
    // The whole-meeting recording the microphone reports (set before start).
    std::optional<std::filesystem::path> fileOnStop;

private:
    std::mutex lock_;
    SamplesCallback onSamples_;
};

// System audio whose blocks the test hands in; its own WAV position advances with each block
// unless paused, and commits the capture as soon as it starts.
class FakeSystemCapture final : public SystemAudioCapturing {
public:
    void setOnPCMSamples(std::function<void(std::span<const std::int16_t>)> callback) override {
        std::lock_guard guard(lock_);
        onSamples_ = std::move(callback);
    }
    void setOnCaptureCommitted(std::function<void()> callback) override {
        std::lock_guard guard(lock_);
        onCommitted_ = std::move(callback);
    }
    std::optional<std::int64_t> deliveredWavSampleIndex() const override { return index_.load(); }
    void start() override {
        if (failStart) {
            throw Error("SystemAudio", 1, "The system audio could not be recorded.");
        }
        std::function<void()> committed;
        {
            std::lock_guard guard(lock_);
            committed = onCommitted_;
        }
        if (committed && commitOnStart) {
            committed();
        }
    }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    std::optional<std::filesystem::path> stop() override { return fileOnStop; }

    void deliver(std::span<const std::int16_t> samples) {
        if (paused) {
            return;
        }
        index_ += static_cast<std::int64_t>(samples.size());
        std::function<void(std::span<const std::int16_t>)> callback;
        {
            std::lock_guard guard(lock_);
            callback = onSamples_;
        }
        if (callback) {
            callback(samples);
        }
    }

    bool failStart = false;
    bool commitOnStart = true;
    std::atomic<bool> paused{false};
    std::optional<std::filesystem::path> fileOnStop;

private:
    std::mutex lock_;
    std::function<void(std::span<const std::int16_t>)> onSamples_;
    std::function<void()> onCommitted_;
    std::atomic<std::int64_t> index_{0};
};

// Transcribes a chunk by reading it: each run of loud samples (above 0.5) becomes a segment
// "Marker." at its place in the chunk, any other sound one segment "Speech." over the chunk,
// silence empty text. It can be told to fail, or to hold every transcription until released.
class FakeChunkTranscriber final : public MeetingChunkTranscriber {
public:
    Task<SpeechTranscriptionResult> transcribeMeetingChunk(std::filesystem::path url, BackendOption, std::string) override {
        {
            std::unique_lock guard(lock_);
            const WavReader::WavData wav = WavReader::readFloatMonoWAV(url);
            chunkBytes.push_back(static_cast<std::int64_t>(std::filesystem::file_size(url)));
            transcribed_.push_back(wav.samples.size());
        }
        while (held.load()) {
            checkCancellation();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fail.load()) {
            throw Error("TranscriptionRuntime", 3, "The model failed.");
        }
        const WavReader::WavData wav = WavReader::readFloatMonoWAV(url);
        co_return transcribe(wav.samples);
    }
    Task<SpeechProbabilityModel> waitForSpeechModel(std::chrono::milliseconds) override { co_return speechModel; }

    static SpeechTranscriptionResult transcribe(const std::vector<float>& samples) {
        SpeechTranscriptionResult result;
        std::size_t index = 0;
        bool anySound = false;
        while (index < samples.size()) {
            anySound = anySound || std::fabs(samples[index]) > 0.001f;
            if (std::fabs(samples[index]) > 0.5f) {
                const std::size_t begin = index;
                while (index < samples.size() && std::fabs(samples[index]) > 0.5f) {
                    ++index;
                }
                result.segments.push_back({begin / 16000.0, index / 16000.0, "Marker."});
                result.text += result.text.empty() ? "Marker." : " Marker.";
            } else {
                ++index;
            }
        }
        if (result.segments.empty() && anySound) {
            result.text = "Speech.";
            result.segments.push_back({0, samples.size() / 16000.0, "Speech."});
        }
        return result;
    }

    std::size_t transcribedCount() {
        std::lock_guard guard(lock_);
        return transcribed_.size();
    }

    SpeechProbabilityModel speechModel;
    std::atomic<bool> fail{false};
    std::atomic<bool> held{false};
    std::vector<std::int64_t> chunkBytes;

private:
    std::mutex lock_;
    std::vector<std::size_t> transcribed_;
};

// The live chunks a session publishes, kept for the test.
class PublishedChunks {
public:
    std::function<void(const LiveTranscriptChunk&)> recorder() {
        return [this](const LiveTranscriptChunk& chunk) {
            std::lock_guard guard(lock_);
            chunks_.push_back(chunk);
            changed_.notify_all();
        };
    }
    // Waits up to five seconds for `count` chunks of the source.
    std::vector<LiveTranscriptChunk> waitFor(LiveTranscriptSource source, std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(5), [&] { return of(source).size() >= count; });
        return of(source);
    }
    // Waits up to five seconds until `done` holds for the chunks of the source.
    std::vector<LiveTranscriptChunk> waitUntil(LiveTranscriptSource source,
                                               const std::function<bool(const std::vector<LiveTranscriptChunk>&)>& done) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(5), [&] { return done(of(source)); });
        return of(source);
    }
    std::vector<LiveTranscriptChunk> all() {
        std::lock_guard guard(lock_);
        return chunks_;
    }

private:
    std::vector<LiveTranscriptChunk> of(LiveTranscriptSource source) const {
        std::vector<LiveTranscriptChunk> found;
        std::copy_if(chunks_.begin(), chunks_.end(), std::back_inserter(found),
                     [&](const LiveTranscriptChunk& chunk) { return chunk.source == source; });
        return found;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<LiveTranscriptChunk> chunks_;
};

}  // namespace tandrel::testing
