#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Concurrency/SerialQueue.hpp"

namespace tandrel {

// One stream's speech probabilities: each call returns one probability per 512-sample frame that
// the samples complete (16 kHz mono), keeping the rest for the next call.
class SpeechProbabilityStream {
public:
    virtual ~SpeechProbabilityStream() = default;
    virtual std::vector<float> process(std::span<const float> samples) = 0;
};
// Opens a fresh stream over a loaded voice-activity model; empty when no model is loaded.
using SpeechProbabilityModel = std::function<std::unique_ptr<SpeechProbabilityStream>()>;

// The chunker's timings, in seconds of audio.
struct StreamingVadSettings {
    double minimumChunkSeconds = 3.0;
    double maximumChunkSeconds = 5.0;
    float forcedRotationThreshold = 0.5f;
    double forcedRotationGraceSeconds = 2.0;
    float speechThreshold = 0.5f;
    // Speech ends after this long below the threshold.
    double endOfSpeechSilenceSeconds = 0.3;
};

// Decides where a live stream's chunks end from its voice activity. Time is the stream's own audio
// time (frames processed), so the decisions do not depend on how fast the audio comes:
// - at an end of speech once `minimumChunkSeconds` have passed since the previous boundary;
// - every `maximumChunkSeconds` a chunk that has lasted `minimumChunkSeconds` or more is armed for
//   a forced rotation, which ends it at the next frame below `forcedRotationThreshold`, or, logged
//   as "max_chunk_duration_hard_cap_reached_forcing_rotation", `forcedRotationGraceSeconds` later.
// Each cut is logged with its reason. A block the model fails on is logged as
// "streaming_chunk_failed" and skipped; later blocks go on. Frames are processed on a queue of its
// own; the callbacks run there. Thread-safe.
class StreamingVadController : public std::enable_shared_from_this<StreamingVadController> {
public:
    static constexpr double frameSeconds = 512.0 / 16000.0;
    using Settings = StreamingVadSettings;

    static std::shared_ptr<StreamingVadController> make(std::unique_ptr<SpeechProbabilityStream> stream, Settings settings = {});
    StreamingVadController(std::unique_ptr<SpeechProbabilityStream> stream, Settings settings);

    // Set before start().
    std::function<void()> onChunkBoundary;
    std::function<void(float)> onSpeechProbability;

    // Queues a block for the chunker; ignored unless started and not stopped.
    void processAudio(std::vector<float> samples);
    // Starts processing and announces a first boundary.
    void start();
    // Marks the controller inactive and drops what is pending, then announces a final boundary;
    // does not wait for the queue.
    void stop();
    // Waits until every block queued so far has been processed (tests and benchmarks).
    void drain();

private:
    void processOnQueue(const std::vector<float>& samples);
    void frame(float probability);
    void boundary();

    Settings settings_;
    SerialQueue queue_;
    std::mutex lock_;
    bool active_ = false;
    std::unique_ptr<SpeechProbabilityStream> stream_;  // on the queue
    // Decision state, on the queue.
    double time_ = 0;
    double lastBoundary_ = 0;
    double nextTimerTick_ = 0;
    bool inSpeech_ = false;
    double silence_ = 0;
    bool armed_ = false;
    double armedAt_ = 0;
};

}  // namespace tandrel
