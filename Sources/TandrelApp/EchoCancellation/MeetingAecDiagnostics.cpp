#include "TandrelApp/EchoCancellation/MeetingAecDiagnostics.hpp"

#include <nlohmann/json.hpp>

namespace tandrel {

namespace {

template <typename T>
void putOptional(nlohmann::json& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

template <typename T>
void getOptional(const nlohmann::json& json, const char* key, std::optional<T>& value) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        value.reset();
    } else {
        value = found->get<T>();
    }
}

}  // namespace

void to_json(nlohmann::json& json, const MeetingAecDelayCandidateScore& value) {
    json = {{"delayMs", value.delayMs}, {"score", value.score}, {"comparedFrames", value.comparedFrames}};
}

void from_json(const nlohmann::json& json, MeetingAecDelayCandidateScore& value) {
    json.at("delayMs").get_to(value.delayMs);
    json.at("score").get_to(value.score);
    json.at("comparedFrames").get_to(value.comparedFrames);
}

void to_json(nlohmann::json& json, const MeetingAecDelayObservation& value) {
    json = {{"delayMs", value.delayMs},       {"appliedDelayMs", value.appliedDelayMs},
            {"score", value.score},           {"confidence", value.confidence},
            {"comparedFrames", value.comparedFrames}, {"decision", value.decision},
            {"candidateScores", value.candidateScores}};
}

void from_json(const nlohmann::json& json, MeetingAecDelayObservation& value) {
    json.at("delayMs").get_to(value.delayMs);
    json.at("appliedDelayMs").get_to(value.appliedDelayMs);
    json.at("score").get_to(value.score);
    json.at("confidence").get_to(value.confidence);
    json.at("comparedFrames").get_to(value.comparedFrames);
    json.at("decision").get_to(value.decision);
    json.at("candidateScores").get_to(value.candidateScores);
}

void to_json(nlohmann::json& json, const MeetingAecDelaySkip& value) {
    json = {{"reason", value.reason},
            {"micSamplesReceived", value.micSamplesReceived},
            {"systemSamplesReceived", value.systemSamplesReceived},
            {"micHistoryStartSample", value.micHistoryStartSample},
            {"systemHistoryStartSample", value.systemHistoryStartSample},
            {"validCandidateCount", value.validCandidateCount},
            {"missingCandidateCount", value.missingCandidateCount},
            {"lowActiveCandidateCount", value.lowActiveCandidateCount},
            {"systemWindowSamples", value.systemWindowSamples}};
    putOptional(json, "comparableEndSample", value.comparableEndSample);
    putOptional(json, "systemPeak", value.systemPeak);
}

void from_json(const nlohmann::json& json, MeetingAecDelaySkip& value) {
    json.at("reason").get_to(value.reason);
    json.at("micSamplesReceived").get_to(value.micSamplesReceived);
    json.at("systemSamplesReceived").get_to(value.systemSamplesReceived);
    json.at("micHistoryStartSample").get_to(value.micHistoryStartSample);
    json.at("systemHistoryStartSample").get_to(value.systemHistoryStartSample);
    getOptional(json, "comparableEndSample", value.comparableEndSample);
    json.at("validCandidateCount").get_to(value.validCandidateCount);
    json.at("missingCandidateCount").get_to(value.missingCandidateCount);
    json.at("lowActiveCandidateCount").get_to(value.lowActiveCandidateCount);
    json.at("systemWindowSamples").get_to(value.systemWindowSamples);
    getOptional(json, "systemPeak", value.systemPeak);
}

void to_json(nlohmann::json& json, const MeetingAecDiagnosticsSnapshot& value) {
    json = {{"ready", value.ready},
            {"processedFrames", value.processedFrames},
            {"fullReferenceFrames", value.fullReferenceFrames},
            {"partialReferenceFrames", value.partialReferenceFrames},
            {"missingReferenceFrames", value.missingReferenceFrames},
            {"systemSamplesReceived", value.systemSamplesReceived},
            {"micSamplesReceived", value.micSamplesReceived},
            {"bufferedSystemSamples", value.bufferedSystemSamples},
            {"bufferedMicSamples", value.bufferedMicSamples},
            {"currentDelayMs", value.currentDelayMs},
            {"delayHistory", value.delayHistory},
            {"delaySkipHistory", value.delaySkipHistory}};
}

void from_json(const nlohmann::json& json, MeetingAecDiagnosticsSnapshot& value) {
    json.at("ready").get_to(value.ready);
    json.at("processedFrames").get_to(value.processedFrames);
    json.at("fullReferenceFrames").get_to(value.fullReferenceFrames);
    json.at("partialReferenceFrames").get_to(value.partialReferenceFrames);
    json.at("missingReferenceFrames").get_to(value.missingReferenceFrames);
    json.at("systemSamplesReceived").get_to(value.systemSamplesReceived);
    json.at("micSamplesReceived").get_to(value.micSamplesReceived);
    json.at("bufferedSystemSamples").get_to(value.bufferedSystemSamples);
    json.at("bufferedMicSamples").get_to(value.bufferedMicSamples);
    json.at("currentDelayMs").get_to(value.currentDelayMs);
    json.at("delayHistory").get_to(value.delayHistory);
    json.at("delaySkipHistory").get_to(value.delaySkipHistory);
}

}  // namespace tandrel
