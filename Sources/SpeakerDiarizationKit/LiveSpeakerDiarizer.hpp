#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "SpeakerDiarizationKit/LegacyDiarizer.hpp"

namespace tandrel {

// The provisional speaker of a stretch of the live system audio: a numbered speaker, or nobody
// (not yet diarized, or no speech).
struct LiveSpeakerLabel {
    std::optional<int> number;
    // "Speaker " and the number, else the fallback.
    std::string displayText(const std::string& fallback) const {
        return number ? "Speaker " + std::to_string(*number) : fallback;
    }
};

// The live diarization's turns so far, on the system audio's time line (seconds), with speakers
// numbered 1, 2, ... in the order they were first heard. A value: copy it under the diarizer's
// lock and ask the copy.
struct LiveSpeakerLabeler {
    struct Turn {
        double start = 0;
        double end = 0;
        int speaker = 0;
    };
    std::vector<Turn> turns;

    // The speaker who speaks longest within [start, end]; nobody when no turn overlaps it.
    LiveSpeakerLabel label(double start, double end) const;
};

// Diarizes the system audio while a meeting records, window by window, with the streaming
// (legacy) diarizer, and keeps one numbering of the speakers across windows: a window's speaker
// joins the nearest speaker heard so far within the diarizer's distance, else becomes the next
// number. Samples arrive on the caller's thread; windows are diarized on the diarizer's own
// queue, which updates `labeler` under `labelerLock`. Until start() has a diarizer (or when it
// gets none: its models are not installed) samples are counted but not kept, so memory stays
// bounded. Thread-safe.
class LiveSpeakerDiarizer : public std::enable_shared_from_this<LiveSpeakerDiarizer> {
public:
    static constexpr int sampleRate = 16000;
    static constexpr double windowSeconds = 10.0;
    using Loader = std::function<Task<std::shared_ptr<LegacyDiarizer>>()>;

    // `firstSampleIndex`: where on the system time line the first ingested sample lies.
    static std::shared_ptr<LiveSpeakerDiarizer> make(std::int64_t firstSampleIndex = 0);

    // Prepares the live speaker model through `loader` and starts diarizing; without a loader,
    // or when it gives no diarizer, live labels stay "Others" (logged).
    Task<void> start(Loader loader);
    // A block of system samples starting at `startSampleIndex` of the system time line; a jump
    // in the index closes the window in progress.
    void ingest(std::span<const float> samples, std::int64_t startSampleIndex);
    // Diarizes what is buffered on the diarizer's queue and ends; returns at once.
    void finish();

    std::mutex labelerLock;
    LiveSpeakerLabeler labeler;  // under labelerLock

    // For tests: waits until every window handed over so far has been diarized.
    void drain();

private:
    explicit LiveSpeakerDiarizer(std::int64_t firstSampleIndex);
    void closeWindowLocked();
    void diarize(std::vector<float> samples, double offset);

    SerialQueue queue_{"LiveSpeakerDiarizer"};
    std::mutex bufferLock_;
    std::shared_ptr<const LegacyDiarizer> diarizer_;  // under bufferLock_
    bool finished_ = false;
    std::vector<float> window_;
    std::int64_t windowStart_;
    std::int64_t nextIndex_;
    // On the queue: each numbered speaker's mean embedding and the windows it was heard in.
    std::vector<std::pair<std::vector<float>, int>> speakers_;
};

}  // namespace tandrel
