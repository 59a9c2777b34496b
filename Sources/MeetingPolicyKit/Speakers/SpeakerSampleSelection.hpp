#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where to cut a voice sample clip out of one speaker cluster's diarization segments. Pure; safe
// on any thread. Times are seconds on the timeline of one recording.
namespace tandrel::SpeakerSampleSelection {

struct SpeakerSampleSegment {
    std::string clusterKey;
    double start = 0;
    double end = 0;

    // end − start, or 0 when that is negative.
    double duration() const { return end > start ? end - start : 0; }

    bool operator==(const SpeakerSampleSegment&) const = default;
};

// Callers always give all three values.
struct Config {
    Config(double targetDuration, double minDuration, double maxGap)
        : targetDurationSeconds(targetDuration), minDurationSeconds(minDuration), maxGapSeconds(maxGap) {}

    // The longest window returned.
    double targetDurationSeconds;
    // The shortest acceptable run of speech.
    double minDurationSeconds;
    // The longest pause that still joins two segments into one run.
    double maxGapSeconds;

    bool operator==(const Config&) const = default;
};

struct Selection {
    double start = 0;
    double end = 0;
    // Length of the whole run the window was taken from.
    double runDuration = 0;

    // end − start, or 0 when that is negative.
    double duration() const { return end > start ? end - start : 0; }

    bool operator==(const Selection&) const = default;
};

// A window of at most `targetDurationSeconds` from the start of the cluster's longest run of
// speech (pauses up to `maxGapSeconds` bridged; the earliest of equally long runs), or nothing
// when that run is shorter than `minDurationSeconds`.
std::optional<Selection> cleanestSample(const std::vector<SpeakerSampleSegment>& segments, std::string_view clusterKey,
                                        const Config& config);

}  // namespace tandrel::SpeakerSampleSelection
