#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelApp/AudioCapture/AudioSampleStats.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Whether a meeting's own microphone reaches the recording; encoded as the case name.
enum class MeetingMicHealthState { healthy, waitingForAudio, micCallbacksMissing, micAllZeroWhileSystemActive };
std::string_view rawValue(MeetingMicHealthState state);
std::optional<MeetingMicHealthState> meetingMicHealthStateFromRawValue(std::string_view text);

struct MeetingMicHealthTransition {
    Date timestamp;
    MeetingMicHealthState state = MeetingMicHealthState::waitingForAudio;
    std::string reason;
    bool operator==(const MeetingMicHealthTransition&) const = default;
};

struct MeetingMicHealthSnapshot {
    MeetingMicHealthState state = MeetingMicHealthState::waitingForAudio;
    AudioSampleStatsSnapshot rawMic;
    AudioSampleStatsSnapshot systemAudio;
    std::optional<Date> firstRawMicCallbackAt;
    std::optional<Date> firstNonZeroMicAt;
    std::optional<Date> firstSystemAudioAt;
    std::optional<Date> lastRawMicCallbackAt;
    std::optional<Date> lastNonZeroMicAt;
    std::optional<Date> lastSystemAudioAt;
    std::vector<MeetingMicHealthTransition> transitions;  // oldest first, at most 32
    bool operator==(const MeetingMicHealthSnapshot&) const = default;

    // Dates take the encoding of the document that embeds the snapshot. Unset dates are left
    // out; decoding requires every other key and throws nlohmann::json exceptions otherwise.
    struct DateCoding {
        std::function<nlohmann::json(Date)> encode;
        std::function<Date(const nlohmann::json&)> decode;
    };
    nlohmann::json toJSON(const DateCoding& dates) const;
    static MeetingMicHealthSnapshot fromJSON(const nlohmann::json& json, const DateCoding& dates);
};

// Watches one meeting recording's microphone against its system audio and tells when the user's
// own voice is not being captured while others are audible. Both streams arrive as 16 kHz mono
// 16-bit samples; every operation runs wholly under one lock, from any thread.
class MeetingMicHealthTracker {
public:
    static constexpr std::int64_t problemSampleThreshold = 48000;  // 3 s at 16 kHz
    static constexpr double staleMicSeconds = 1.0;
    static constexpr std::size_t transitionLimit = 32;

    MeetingMicHealthSnapshot noteRawMicSamples(std::span<const std::int16_t> samples, Date now);
    MeetingMicHealthSnapshot noteSystemSamples(std::span<const std::int16_t> samples, Date now);
    MeetingMicHealthSnapshot snapshot() const;

    static AudioSampleStatsSnapshot statsForSamples(std::span<const std::int16_t> samples);

private:
    struct State {
        MeetingMicHealthState healthState = MeetingMicHealthState::waitingForAudio;
        AudioSampleStats rawMicStats;
        AudioSampleStats systemAudioStats;
        std::optional<Date> firstRawMicCallbackAt;
        std::optional<Date> firstNonZeroMicAt;
        std::optional<Date> firstSystemAudioAt;
        std::optional<Date> lastRawMicCallbackAt;
        std::optional<Date> lastNonZeroMicAt;
        std::optional<Date> lastSystemAudioAt;
        bool lastRawMicWasEffectivelyZero = true;
        std::int64_t activeSystemSamplesWhileMicMissing = 0;
        std::int64_t activeSystemSamplesWhileMicZero = 0;
        std::vector<MeetingMicHealthTransition> transitions;
    };
    static MeetingMicHealthSnapshot snapshotLocked(const State& state);
    static void enter(State& state, MeetingMicHealthState next, const char* reason, Date now);

    mutable std::mutex lock_;
    State state_;
};

}  // namespace tandrel
