#include "TandrelApp/EchoCancellation/MeetingDiagnosticsReport.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel::meeting_diagnostics {

namespace fs = std::filesystem;

namespace {

constexpr double secondsFrom1970To2001 = 978307200.0;

bool allFinite(const nlohmann::json& json) {
    if (json.is_number_float()) {
        return std::isfinite(json.get<double>());
    }
    if (json.is_structured()) {
        return std::all_of(json.begin(), json.end(), [](const nlohmann::json& item) { return allFinite(item); });
    }
    return true;
}

std::uint32_t little32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t little16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

bool isASCII(const std::string& bytes, std::size_t at) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void to_json(nlohmann::json& json, const ChunkStats& value) {
    json = {{"successful", value.successful}, {"empty", value.empty}, {"failed", value.failed}};
}

void to_json(nlohmann::json& json, const DelayScore& value) {
    json = {{"delayMs", value.delayMs}, {"score", value.score}, {"comparedFrames", value.comparedFrames}};
}

void to_json(nlohmann::json& json, const AecDelayEstimate& value) {
    json = {{"confidence", value.confidence}, {"scores", value.scores}};
    if (value.bestDelayMs) {
        json["bestDelayMs"] = *value.bestDelayMs;
    }
}

nlohmann::json summaryJSON(const Summary& summary) {
    const auto dateText = [](Date date) { return iso8601MillisecondText(date).value_or(""); };
    const double duration = secondsSince1970(summary.endedAt) - secondsSince1970(summary.startedAt);
    nlohmann::json json = {
        {"meetingTitle", summary.meetingTitle},
        {"startedAt", dateText(summary.startedAt)},
        {"endedAt", dateText(summary.endedAt)},
        {"durationSeconds", duration > 0 ? duration : 0.0},
        {"aec", summary.aec},
        {"micChunks", summary.micChunks},
        {"systemChunks", summary.systemChunks},
        {"diarizationSegments", summary.diarizationSegments},
        {"diarizationSpeakers", summary.diarizationSpeakers},
        {"diarizationEngine", summary.diarizationEngine},
        {"identifiedSpeakers", summary.identifiedSpeakers},
        {"protectedSystemSegments", summary.protectedSystemSegments},
    };
    if (summary.systemCapture) {
        json["systemCapture"] = *summary.systemCapture;
    }
    if (summary.micRecorder) {
        json["micRecorder"] = *summary.micRecorder;
    }
    if (summary.micHealth) {
        json["micHealth"] = summary.micHealth->toJSON(
            {[](Date date) { return nlohmann::json(secondsSince1970(date) - secondsFrom1970To2001); },
             [](const nlohmann::json& value) { return dateFromSecondsSince1970(value.get<double>() + secondsFrom1970To2001); }});
    }
    if (summary.diarizationFailureReason) {
        json["diarizationFailureReason"] = *summary.diarizationFailureReason;
    }
    if (summary.rawMic) {
        json["rawMic"] = *summary.rawMic;
    }
    if (summary.cleanedMicAec) {
        json["cleanedMicAec"] = *summary.cleanedMicAec;
    }
    if (summary.systemAudio) {
        json["systemAudio"] = *summary.systemAudio;
    }
    if (summary.aecDelayEstimate) {
        json["aecDelayEstimate"] = *summary.aecDelayEstimate;
    }
    return json;
}

std::optional<std::string> encodeSummary(const Summary& summary) {
    const nlohmann::json json = summaryJSON(summary);  // objects keep their keys sorted
    if (!allFinite(json)) {
        return std::nullopt;
    }
    return json.dump(2);
}

std::optional<Int16WavData> loadInt16Wav(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return std::nullopt;
    }
    std::optional<std::uint16_t> format;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bits = 0;
    std::optional<std::pair<std::size_t, std::size_t>> data;
    std::size_t offset = 12;
    while (bytes.size() - offset >= 8) {
        if (!isASCII(bytes, offset)) {
            return std::nullopt;
        }
        const std::string id = bytes.substr(offset, 4);
        const std::uint64_t size = little32(bytes, offset + 4);
        const std::size_t body = offset + 8;
        if (body + size > bytes.size()) {
            return std::nullopt;
        }
        if (id == "fmt ") {
            if (size < 16) {
                return std::nullopt;
            }
            format = little16(bytes, body);
            channels = little16(bytes, body + 2);
            sampleRate = little32(bytes, body + 4);
            bits = little16(bytes, body + 14);
        } else if (id == "data") {
            data = {body, static_cast<std::size_t>(size)};
        }
        offset = body + static_cast<std::size_t>(size) + (size % 2);
        if (offset > bytes.size()) {
            break;
        }
    }
    if (format != 1 || bits != 16 || channels < 1 || !data) {
        return std::nullopt;
    }
    std::vector<std::int16_t> interleaved(data->second / 2);
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        interleaved[i] = static_cast<std::int16_t>(little16(bytes, data->first + 2 * i));
    }
    Int16WavData wav{sampleRate, {}};
    if (channels == 1) {
        wav.samples = std::move(interleaved);
        return wav;
    }
    for (std::size_t frame = 0; (frame + 1) * channels <= interleaved.size(); ++frame) {
        std::int64_t sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += interleaved[frame * channels + c];
        }
        wav.samples.push_back(static_cast<std::int16_t>(std::clamp<std::int64_t>(sum / channels, -32768, 32767)));
    }
    return wav;
}

std::optional<AudioSampleStatsSnapshot> measureInt16Wav(const fs::path& file) {
    const auto wav = loadInt16Wav(file);
    if (!wav) {
        return std::nullopt;
    }
    AudioSampleStats stats;
    stats.addInt16(wav->samples);
    return stats.snapshot();
}

std::vector<double> rmsEnvelope(std::span<const std::int16_t> samples, std::int64_t frameSize) {
    std::vector<double> envelope;
    if (frameSize < 1) {
        return envelope;
    }
    const auto frame = static_cast<std::size_t>(frameSize);
    for (std::size_t start = 0; start + frame <= samples.size(); start += frame) {
        double sum = 0;
        for (std::size_t i = start; i < start + frame; ++i) {
            const double x = samples[i] / 32768.0;
            sum += x * x;
        }
        envelope.push_back(std::sqrt(sum / static_cast<double>(frame)));
    }
    return envelope;
}

std::optional<AecDelayEstimate> estimateAecDelay(const fs::path& rawMic, const fs::path& systemAudio,
                                                 const std::vector<std::int64_t>& candidateDelaysMs) {
    const auto mic = loadInt16Wav(rawMic);
    const auto system = loadInt16Wav(systemAudio);
    if (!mic || !system || mic->sampleRate != 16000 || system->sampleRate != 16000 || mic->samples.empty() ||
        system->samples.empty()) {
        return std::nullopt;
    }
    const auto micEnvelope = rmsEnvelope(mic->samples, 320);
    const auto systemEnvelope = rmsEnvelope(system->samples, 320);
    if (micEnvelope.empty() || systemEnvelope.empty()) {
        return std::nullopt;
    }
    AecDelayEstimate estimate;
    for (const std::int64_t delayMs : candidateDelaysMs) {
        const auto offset = static_cast<std::size_t>(std::max<long long>(0, std::llround(static_cast<double>(delayMs) / 20.0)));
        DelayScore score{delayMs, 0, 0};
        if (offset < micEnvelope.size()) {
            const std::size_t n = std::min(micEnvelope.size() - offset, systemEnvelope.size());
            double dot = 0;
            double micEnergy = 0;
            double systemEnergy = 0;
            for (std::size_t i = 0; i < n; ++i) {
                dot += micEnvelope[offset + i] * systemEnvelope[i];
                micEnergy += micEnvelope[offset + i] * micEnvelope[offset + i];
                systemEnergy += systemEnvelope[i] * systemEnvelope[i];
            }
            score.score = micEnergy == 0 || systemEnergy == 0 || n == 0 ? 0 : dot / std::sqrt(micEnergy * systemEnergy);
            score.comparedFrames = static_cast<std::int64_t>(n);
        }
        estimate.scores.push_back(score);
    }
    if (estimate.scores.empty()) {
        return estimate;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < estimate.scores.size(); ++i) {
        const auto& s = estimate.scores[i];
        if (s.score > estimate.scores[best].score ||
            (s.score == estimate.scores[best].score && s.comparedFrames > estimate.scores[best].comparedFrames)) {
            best = i;
        }
    }
    const DelayScore& winner = estimate.scores[best];
    if (winner.comparedFrames > 0) {
        estimate.bestDelayMs = winner.delayMs;
    }
    std::optional<double> runnerUp;
    for (const auto& s : estimate.scores) {
        if (s.delayMs != winner.delayMs) {
            runnerUp = std::max(runnerUp.value_or(s.score), s.score);
        }
    }
    estimate.confidence = std::max(0.0, winner.score - runnerUp.value_or(0));
    return estimate;
}

}  // namespace tandrel::meeting_diagnostics
