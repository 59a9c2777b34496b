#include "TandrelApp/AudioCapture/MeetingMicHealthTracker.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tandrel {

namespace {

constexpr double micSignalPeak = 0.0001;
constexpr double micZeroShare = 0.999;
constexpr double systemActivePeak = 0.01;

constexpr std::array<std::pair<MeetingMicHealthState, std::string_view>, 4> stateNames{{
    {MeetingMicHealthState::healthy, "healthy"},
    {MeetingMicHealthState::waitingForAudio, "waitingForAudio"},
    {MeetingMicHealthState::micCallbacksMissing, "micCallbacksMissing"},
    {MeetingMicHealthState::micAllZeroWhileSystemActive, "micAllZeroWhileSystemActive"},
}};

constexpr std::array<const char*, 6> dateKeys{"firstRawMicCallbackAt", "firstNonZeroMicAt", "firstSystemAudioAt",
                                              "lastRawMicCallbackAt",  "lastNonZeroMicAt",  "lastSystemAudioAt"};

template <typename Snapshot>
auto dateFields(Snapshot& snapshot) {
    return std::array{&snapshot.firstRawMicCallbackAt, &snapshot.firstNonZeroMicAt, &snapshot.firstSystemAudioAt,
                      &snapshot.lastRawMicCallbackAt,  &snapshot.lastNonZeroMicAt,  &snapshot.lastSystemAudioAt};
}

MeetingMicHealthState decodeState(const nlohmann::json& json) {
    const std::optional<MeetingMicHealthState> state = meetingMicHealthStateFromRawValue(json.get<std::string>());
    if (!state) {
        throw nlohmann::json::other_error::create(501, "unknown microphone health state", &json);
    }
    return *state;
}

}  // namespace

std::string_view rawValue(MeetingMicHealthState state) {
    for (const auto& [value, name] : stateNames) {
        if (value == state) {
            return name;
        }
    }
    return "waitingForAudio";
}

std::optional<MeetingMicHealthState> meetingMicHealthStateFromRawValue(std::string_view text) {
    for (const auto& [value, name] : stateNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

AudioSampleStatsSnapshot MeetingMicHealthTracker::statsForSamples(std::span<const std::int16_t> samples) {
    AudioSampleStatsSnapshot stats;
    if (samples.empty()) {
        return stats;
    }
    double sumSquares = 0;
    for (const std::int16_t sample : samples) {
        const double x = static_cast<double>(sample) / 32768.0;
        stats.zeroSampleCount += sample == 0 ? 1 : 0;
        sumSquares += x * x;
        stats.peak = std::max(stats.peak, std::fabs(x));
    }
    stats.sampleCount = static_cast<std::int64_t>(samples.size());
    stats.rms = std::sqrt(sumSquares / static_cast<double>(samples.size()));
    return stats;
}

void MeetingMicHealthTracker::enter(State& state, MeetingMicHealthState next, const char* reason, Date now) {
    state.healthState = next;
    state.transitions.push_back({now, next, reason});
    if (state.transitions.size() > transitionLimit) {
        state.transitions.erase(state.transitions.begin(),
                                state.transitions.end() - static_cast<std::ptrdiff_t>(transitionLimit));
    }
}

MeetingMicHealthSnapshot MeetingMicHealthTracker::noteRawMicSamples(std::span<const std::int16_t> samples, Date now) {
    std::lock_guard lock(lock_);
    State& state = state_;
    state.rawMicStats.addInt16(samples);
    if (!state.firstRawMicCallbackAt) {
        state.firstRawMicCallbackAt = now;
    }
    state.lastRawMicCallbackAt = now;
    state.activeSystemSamplesWhileMicMissing = 0;
    const AudioSampleStatsSnapshot stats = statsForSamples(samples);
    const bool hasSignal =
        stats.peak > micSignalPeak ||
        (stats.sampleCount >= 1 &&
         static_cast<double>(stats.zeroSampleCount) / static_cast<double>(stats.sampleCount) < micZeroShare);
    state.lastRawMicWasEffectivelyZero = !hasSignal;
    if (hasSignal) {
        if (!state.firstNonZeroMicAt) {
            state.firstNonZeroMicAt = now;
        }
        state.lastNonZeroMicAt = now;
        state.activeSystemSamplesWhileMicMissing = 0;
        state.activeSystemSamplesWhileMicZero = 0;
        if (state.healthState != MeetingMicHealthState::healthy) {
            enter(state, MeetingMicHealthState::healthy, "raw_mic_signal_detected", now);
        }
    }
    return snapshotLocked(state);
}

MeetingMicHealthSnapshot MeetingMicHealthTracker::noteSystemSamples(std::span<const std::int16_t> samples, Date now) {
    std::lock_guard lock(lock_);
    State& state = state_;
    state.systemAudioStats.addInt16(samples);
    if (!(statsForSamples(samples).peak > systemActivePeak)) {
        return snapshotLocked(state);
    }
    if (!state.firstSystemAudioAt) {
        state.firstSystemAudioAt = now;
    }
    state.lastSystemAudioAt = now;
    const auto count = static_cast<std::int64_t>(samples.size());
    const auto countMissing = [&](const char* reason) {
        state.activeSystemSamplesWhileMicMissing += count;
        if (state.activeSystemSamplesWhileMicMissing >= problemSampleThreshold &&
            state.healthState != MeetingMicHealthState::micCallbacksMissing) {
            enter(state, MeetingMicHealthState::micCallbacksMissing, reason, now);
        }
    };
    if (!state.lastRawMicCallbackAt) {
        countMissing("system_audio_active_without_mic_callbacks");
    } else if (state.lastRawMicWasEffectivelyZero) {
        state.activeSystemSamplesWhileMicZero += count;
        if (state.activeSystemSamplesWhileMicZero >= problemSampleThreshold &&
            state.healthState != MeetingMicHealthState::micAllZeroWhileSystemActive) {
            enter(state, MeetingMicHealthState::micAllZeroWhileSystemActive, "system_audio_active_with_zero_mic", now);
        }
    } else if (secondsSince1970(now) - secondsSince1970(*state.lastRawMicCallbackAt) >= staleMicSeconds) {
        countMissing("system_audio_active_after_mic_callbacks_stopped");
    } else {
        state.activeSystemSamplesWhileMicMissing = 0;
        state.activeSystemSamplesWhileMicZero = 0;
    }
    return snapshotLocked(state);
}

MeetingMicHealthSnapshot MeetingMicHealthTracker::snapshot() const {
    std::lock_guard lock(lock_);
    return snapshotLocked(state_);
}

MeetingMicHealthSnapshot MeetingMicHealthTracker::snapshotLocked(const State& state) {
    MeetingMicHealthSnapshot snapshot;
    snapshot.state = state.healthState;
    snapshot.rawMic = state.rawMicStats.snapshot();
    snapshot.systemAudio = state.systemAudioStats.snapshot();
    snapshot.firstRawMicCallbackAt = state.firstRawMicCallbackAt;
    snapshot.firstNonZeroMicAt = state.firstNonZeroMicAt;
    snapshot.firstSystemAudioAt = state.firstSystemAudioAt;
    snapshot.lastRawMicCallbackAt = state.lastRawMicCallbackAt;
    snapshot.lastNonZeroMicAt = state.lastNonZeroMicAt;
    snapshot.lastSystemAudioAt = state.lastSystemAudioAt;
    snapshot.transitions = state.transitions;
    return snapshot;
}

nlohmann::json MeetingMicHealthSnapshot::toJSON(const DateCoding& dates) const {
    nlohmann::json json = nlohmann::json::object();
    json["state"] = std::string(rawValue(state));
    json["rawMic"] = rawMic;
    json["systemAudio"] = systemAudio;
    const auto fields = dateFields(*this);
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (*fields[index]) {
            json[dateKeys[index]] = dates.encode(**fields[index]);
        }
    }
    nlohmann::json list = nlohmann::json::array();
    for (const MeetingMicHealthTransition& transition : transitions) {
        list.push_back({{"timestamp", dates.encode(transition.timestamp)},
                        {"state", std::string(rawValue(transition.state))},
                        {"reason", transition.reason}});
    }
    json["transitions"] = std::move(list);
    return json;
}

MeetingMicHealthSnapshot MeetingMicHealthSnapshot::fromJSON(const nlohmann::json& json, const DateCoding& dates) {
    MeetingMicHealthSnapshot snapshot;
    snapshot.state = decodeState(json.at("state"));
    snapshot.rawMic = json.at("rawMic").get<AudioSampleStatsSnapshot>();
    snapshot.systemAudio = json.at("systemAudio").get<AudioSampleStatsSnapshot>();
    const auto fields = dateFields(snapshot);
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (const auto found = json.find(dateKeys[index]); found != json.end()) {
            *fields[index] = dates.decode(*found);
        }
    }
    for (const nlohmann::json& entry : json.at("transitions")) {
        snapshot.transitions.push_back(
            {dates.decode(entry.at("timestamp")), decodeState(entry.at("state")), entry.at("reason").get<std::string>()});
    }
    return snapshot;
}

}  // namespace tandrel
