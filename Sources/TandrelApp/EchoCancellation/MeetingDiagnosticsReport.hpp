#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TandrelApp/AudioCapture/AudioSampleStats.hpp"
#include "TandrelApp/AudioCapture/MeetingMicHealthTracker.hpp"
#include "TandrelApp/AudioCapture/MeetingMicRecording.hpp"
#include "TandrelApp/AudioCapture/SystemAudioCapturing.hpp"
#include "TandrelApp/EchoCancellation/MeetingAecDiagnostics.hpp"
#include "TandrelCore/Foundation/Date.hpp"

// The records of a meeting capture diagnostics run's "diagnostics.json", and the offline audio
// analysis of the run's copies of the recordings.
namespace tandrel::meeting_diagnostics {

struct ChunkStats {
    std::int64_t successful = 0;
    std::int64_t empty = 0;
    std::int64_t failed = 0;
    bool operator==(const ChunkStats&) const = default;
};

struct DelayScore {
    std::int64_t delayMs = 0;
    double score = 0;
    std::int64_t comparedFrames = 0;
    bool operator==(const DelayScore&) const = default;
};

struct AecDelayEstimate {
    std::optional<std::int64_t> bestDelayMs;  // absent when the best candidate compared nothing
    double confidence = 0;
    std::vector<DelayScore> scores;  // one per candidate, in candidate order
    bool operator==(const AecDelayEstimate&) const = default;
};

struct Summary {
    std::string meetingTitle;
    Date startedAt;
    Date endedAt;
    std::optional<SystemAudioCaptureDiagnosticsSnapshot> systemCapture;
    std::optional<MeetingMicRecorderDiagnosticsSnapshot> micRecorder;
    std::optional<MeetingMicHealthSnapshot> micHealth;
    MeetingAecDiagnosticsSnapshot aec;
    ChunkStats micChunks;
    ChunkStats systemChunks;
    std::int64_t diarizationSegments = 0;
    std::int64_t diarizationSpeakers = 0;
    std::string diarizationEngine;
    std::optional<std::string> diarizationFailureReason;
    std::vector<std::string> identifiedSpeakers;
    std::int64_t protectedSystemSegments = 0;
    std::optional<AudioSampleStatsSnapshot> rawMic;
    std::optional<AudioSampleStatsSnapshot> cleanedMicAec;
    std::optional<AudioSampleStatsSnapshot> systemAudio;
    std::optional<AecDelayEstimate> aecDelayEstimate;
};

void to_json(nlohmann::json& json, const ChunkStats& value);
void to_json(nlohmann::json& json, const DelayScore& value);
void to_json(nlohmann::json& json, const AecDelayEstimate& value);
nlohmann::json summaryJSON(const Summary& summary);
// Pretty-printed with sorted keys; nothing when a number is not finite.
std::optional<std::string> encodeSummary(const Summary& summary);

struct Int16WavData {
    std::int64_t sampleRate = 0;
    std::vector<std::int16_t> samples;  // mono
};

// A 16-bit PCM WAV, channels averaged to mono; nothing for anything else or a damaged file.
std::optional<Int16WavData> loadInt16Wav(const std::filesystem::path& file);
std::optional<AudioSampleStatsSnapshot> measureInt16Wav(const std::filesystem::path& file);
std::vector<double> rmsEnvelope(std::span<const std::int16_t> samples, std::int64_t frameSize);
// The echo delay between two 16 kHz recordings of a meeting from their 20 ms envelopes.
std::optional<AecDelayEstimate> estimateAecDelay(const std::filesystem::path& rawMic, const std::filesystem::path& systemAudio,
                                                 const std::vector<std::int64_t>& candidateDelaysMs);

}  // namespace tandrel::meeting_diagnostics
