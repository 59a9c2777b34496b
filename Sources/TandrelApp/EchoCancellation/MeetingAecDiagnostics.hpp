#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The echo canceller's records as the diagnostics report stores them: one JSON object each, keys
// as the member names, absent optionals left out.
namespace tandrel {

struct MeetingAecDelayCandidateScore {
    std::int64_t delayMs = 0;
    double score = 0;
    std::int64_t comparedFrames = 0;
    bool operator==(const MeetingAecDelayCandidateScore&) const = default;
};

struct MeetingAecDelayObservation {
    std::int64_t delayMs = 0;
    std::int64_t appliedDelayMs = 0;  // the delay in force after the decision
    double score = 0;
    double confidence = 0;
    std::int64_t comparedFrames = 0;
    std::string decision;
    std::vector<MeetingAecDelayCandidateScore> candidateScores;
    bool operator==(const MeetingAecDelayObservation&) const = default;
};

struct MeetingAecDelaySkip {
    std::string reason;
    std::int64_t micSamplesReceived = 0;
    std::int64_t systemSamplesReceived = 0;
    std::int64_t micHistoryStartSample = 0;
    std::int64_t systemHistoryStartSample = 0;
    std::optional<std::int64_t> comparableEndSample;
    std::int64_t validCandidateCount = 0;
    std::int64_t missingCandidateCount = 0;
    std::int64_t lowActiveCandidateCount = 0;
    std::int64_t systemWindowSamples = 0;
    std::optional<double> systemPeak;
    bool operator==(const MeetingAecDelaySkip&) const = default;
};

struct MeetingAecDiagnosticsSnapshot {
    bool ready = false;
    std::int64_t processedFrames = 0;
    std::int64_t fullReferenceFrames = 0;
    std::int64_t partialReferenceFrames = 0;
    std::int64_t missingReferenceFrames = 0;
    std::int64_t systemSamplesReceived = 0;
    std::int64_t micSamplesReceived = 0;
    std::int64_t bufferedSystemSamples = 0;
    std::int64_t bufferedMicSamples = 0;
    std::int64_t currentDelayMs = 0;
    std::vector<MeetingAecDelayObservation> delayHistory;
    std::vector<MeetingAecDelaySkip> delaySkipHistory;
    bool operator==(const MeetingAecDiagnosticsSnapshot&) const = default;
};

void to_json(nlohmann::json& json, const MeetingAecDelayCandidateScore& value);
void from_json(const nlohmann::json& json, MeetingAecDelayCandidateScore& value);
void to_json(nlohmann::json& json, const MeetingAecDelayObservation& value);
void from_json(const nlohmann::json& json, MeetingAecDelayObservation& value);
void to_json(nlohmann::json& json, const MeetingAecDelaySkip& value);
void from_json(const nlohmann::json& json, MeetingAecDelaySkip& value);
void to_json(nlohmann::json& json, const MeetingAecDiagnosticsSnapshot& value);
void from_json(const nlohmann::json& json, MeetingAecDiagnosticsSnapshot& value);

}  // namespace tandrel
