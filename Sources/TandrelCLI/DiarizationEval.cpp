#include "TandrelCLI/DiarizationEval.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tandrel {

namespace {

double percentOf(double seconds, double referenceSeconds) {
    return referenceSeconds > 0 ? seconds / referenceSeconds * 100 : 0;
}

std::string change(const char* metric, const char* verb, double baseline, double measured) {
    return std::string(metric) + verb + fixedDecimals(baseline, 2) + "% \u2192 " + fixedDecimals(measured, 2) + "%";
}

[[noreturn]] void badKey(const std::string& key, const char* expected) {
    throw Error("TandrelCLI.DiarizationBaseline", 1, "the key \"" + key + "\" is not " + expected + ".");
}

const nlohmann::json& member(const nlohmann::json& object, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw Error("TandrelCLI.DiarizationBaseline", 1, "the key \"" + key + "\" is missing.");
    }
    return *found;
}

double number(const nlohmann::json& object, const std::string& key) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_number()) {
        badKey(key, "a number");
    }
    return value.get<double>();
}

int integer(const nlohmann::json& object, const std::string& key) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_number_integer()) {
        badKey(key, "an integer");
    }
    return value.get<int>();
}

std::string text(const nlohmann::json& object, const std::string& key) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_string()) {
        badKey(key, "a string");
    }
    return value.get<std::string>();
}

bool boolean(const nlohmann::json& object, const std::string& key) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_boolean()) {
        badKey(key, "a boolean");
    }
    return value.get<bool>();
}

DiarizationAggregate aggregateFromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        badKey("aggregate", "an object");
    }
    DiarizationAggregate aggregate;
    aggregate.fileCount = integer(json, "fileCount");
    aggregate.der = number(json, "der");
    aggregate.missRate = number(json, "missRate");
    aggregate.falseAlarmRate = number(json, "falseAlarmRate");
    aggregate.speakerErrorRate = number(json, "speakerErrorRate");
    aggregate.jer = number(json, "jer");
    aggregate.speakerCountAccuracy = number(json, "speakerCountAccuracy");
    return aggregate;
}

}  // namespace

DiarizationFileReport::DiarizationFileReport(std::string recordingName, const DiarizationScore& score)
    : name(std::move(recordingName)),
      der(percentOf(score.missSeconds + score.falseAlarmSeconds + score.confusionSeconds, score.referenceSeconds)),
      missRate(percentOf(score.missSeconds, score.referenceSeconds)),
      falseAlarmRate(percentOf(score.falseAlarmSeconds, score.referenceSeconds)),
      speakerErrorRate(percentOf(score.confusionSeconds, score.referenceSeconds)),
      jer(score.jer()),
      referenceSpeakerCount(score.referenceSpeakerCount),
      hypothesisSpeakerCount(score.hypothesisSpeakerCount),
      speakerCountCorrect(score.referenceSpeakerCount == score.hypothesisSpeakerCount),
      referenceSeconds(score.referenceSeconds) {}

DiarizationAggregate DiarizationAggregate::pooled(const std::vector<DiarizationScore>& scores) {
    DiarizationAggregate aggregate;
    if (scores.empty()) {
        return aggregate;
    }
    aggregate.fileCount = static_cast<int>(scores.size());
    double reference = 0;
    double miss = 0;
    double falseAlarm = 0;
    double confusion = 0;
    std::vector<double> jaccard;
    int countedRight = 0;
    for (const DiarizationScore& score : scores) {
        reference += score.referenceSeconds;
        miss += score.missSeconds;
        falseAlarm += score.falseAlarmSeconds;
        confusion += score.confusionSeconds;
        jaccard.insert(jaccard.end(), score.jaccardScores.begin(), score.jaccardScores.end());
        countedRight += score.referenceSpeakerCount == score.hypothesisSpeakerCount ? 1 : 0;
    }
    if (reference > 0) {
        aggregate.der = (miss + falseAlarm + confusion) / reference * 100;
        aggregate.missRate = miss / reference * 100;
        aggregate.falseAlarmRate = falseAlarm / reference * 100;
        aggregate.speakerErrorRate = confusion / reference * 100;
    }
    if (!jaccard.empty()) {
        aggregate.jer = (1 - std::accumulate(jaccard.begin(), jaccard.end(), 0.0) / static_cast<double>(jaccard.size())) * 100;
    }
    aggregate.speakerCountAccuracy = static_cast<double>(countedRight) / aggregate.fileCount * 100;
    return aggregate;
}

const char* const DiarizationBaseline::freshNote =
    "DER/JER ratchet baseline for scripts/diarization-eval. Numbers only improve: DER/JER may only decrease, "
    "speaker-count accuracy may only increase. Seed/tighten with `scripts/diarization-eval/run.sh "
    "--update-baseline`; never hand-loosen (a regression is a real regression). See "
    "scripts/diarization-eval/README.md.";

DiarizationBaseline DiarizationBaseline::fresh(double collar, std::string engine) {
    DiarizationBaseline baseline;
    baseline.note = freshNote;
    baseline.engine = std::move(engine);
    baseline.collarSeconds = collar;
    return baseline;
}

nlohmann::json toJSON(const DiarizationScore& score) {
    return {{"referenceSeconds", score.referenceSeconds},
            {"missSeconds", score.missSeconds},
            {"falseAlarmSeconds", score.falseAlarmSeconds},
            {"confusionSeconds", score.confusionSeconds},
            {"referenceSpeakerCount", score.referenceSpeakerCount},
            {"hypothesisSpeakerCount", score.hypothesisSpeakerCount},
            {"jaccardScores", score.jaccardScores},
            {"collarSeconds", score.collarSeconds},
            {"ignoreOverlap", score.ignoreOverlap}};
}

DiarizationScore scoreFromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw Error("TandrelCLI.DiarizationScore", 1, "the score is not a JSON object.");
    }
    DiarizationScore score;
    score.referenceSeconds = number(json, "referenceSeconds");
    score.missSeconds = number(json, "missSeconds");
    score.falseAlarmSeconds = number(json, "falseAlarmSeconds");
    score.confusionSeconds = number(json, "confusionSeconds");
    score.referenceSpeakerCount = integer(json, "referenceSpeakerCount");
    score.hypothesisSpeakerCount = integer(json, "hypothesisSpeakerCount");
    const nlohmann::json& jaccard = member(json, "jaccardScores");
    if (!jaccard.is_array()) {
        badKey("jaccardScores", "a list");
    }
    for (const nlohmann::json& value : jaccard) {
        if (!value.is_number()) {
            badKey("jaccardScores", "a list of numbers");
        }
        score.jaccardScores.push_back(value.get<double>());
    }
    score.collarSeconds = number(json, "collarSeconds");
    score.ignoreOverlap = boolean(json, "ignoreOverlap");
    return score;
}

nlohmann::json toJSON(const DiarizationFileReport& row) {
    return {{"name", row.name},
            {"der", row.der},
            {"missRate", row.missRate},
            {"falseAlarmRate", row.falseAlarmRate},
            {"speakerErrorRate", row.speakerErrorRate},
            {"jer", row.jer},
            {"referenceSpeakerCount", row.referenceSpeakerCount},
            {"hypothesisSpeakerCount", row.hypothesisSpeakerCount},
            {"speakerCountCorrect", row.speakerCountCorrect},
            {"referenceSeconds", row.referenceSeconds}};
}

nlohmann::json toJSON(const DiarizationAggregate& aggregate) {
    return {{"fileCount", aggregate.fileCount},
            {"der", aggregate.der},
            {"missRate", aggregate.missRate},
            {"falseAlarmRate", aggregate.falseAlarmRate},
            {"speakerErrorRate", aggregate.speakerErrorRate},
            {"jer", aggregate.jer},
            {"speakerCountAccuracy", aggregate.speakerCountAccuracy}};
}

nlohmann::json toJSON(const DiarizationEvalReport& report) {
    nlohmann::json files = nlohmann::json::array();
    for (const DiarizationFileReport& row : report.files) {
        files.push_back(toJSON(row));
    }
    return {{"schemaVersion", report.schemaVersion},
            {"engine", report.engine},
            {"collarSeconds", report.collarSeconds},
            {"ignoreOverlap", report.ignoreOverlap},
            {"aggregate", toJSON(report.aggregate)},
            {"files", std::move(files)}};
}

nlohmann::json toJSON(const DiarizationBaseline& baseline) {
    nlohmann::json json{{"schemaVersion", baseline.schemaVersion},
                        {"note", baseline.note},
                        {"engine", baseline.engine},
                        {"collarSeconds", baseline.collarSeconds},
                        {"ignoreOverlap", baseline.ignoreOverlap}};
    if (baseline.aggregate) {
        json["aggregate"] = toJSON(*baseline.aggregate);
    }
    if (baseline.files) {
        json["files"] = nlohmann::json::object();
        for (const auto& [name, value] : *baseline.files) {
            json["files"][name] = value;
        }
    }
    return json;
}

DiarizationBaseline baselineFromJSON(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw Error("TandrelCLI.DiarizationBaseline", 1, "the baseline is not a JSON object.");
    }
    DiarizationBaseline baseline;
    baseline.schemaVersion = integer(json, "schemaVersion");
    baseline.note = text(json, "note");
    baseline.engine = text(json, "engine");
    baseline.collarSeconds = number(json, "collarSeconds");
    baseline.ignoreOverlap = boolean(json, "ignoreOverlap");
    if (const auto found = json.find("aggregate"); found != json.end()) {
        baseline.aggregate = aggregateFromJSON(*found);
    }
    if (const auto found = json.find("files"); found != json.end()) {
        if (!found->is_object()) {
            badKey("files", "an object");
        }
        std::map<std::string, double> files;
        for (const auto& [name, value] : found->items()) {
            if (!value.is_number()) {
                badKey("files." + name, "a number");
            }
            files[name] = value.get<double>();
        }
        baseline.files = std::move(files);
    }
    return baseline;
}

DiarizationRatchet::Comparison DiarizationRatchet::compare(const DiarizationAggregate& measured,
                                                           const DiarizationAggregate& baseline) {
    Comparison comparison;
    const auto lowerIsBetter = [&](const char* name, double now, double before) {
        if (now > before + tolerance) {
            comparison.regressions.push_back(change(name, " worsened: ", before, now));
        } else if (now < before - tolerance) {
            comparison.improvements.push_back(change(name, " improved: ", before, now));
        }
    };
    lowerIsBetter("DER", measured.der, baseline.der);
    lowerIsBetter("JER", measured.jer, baseline.jer);
    if (measured.speakerCountAccuracy < baseline.speakerCountAccuracy - tolerance) {
        comparison.regressions.push_back(change("speaker-count accuracy", " worsened: ",
                                                baseline.speakerCountAccuracy, measured.speakerCountAccuracy));
    } else if (measured.speakerCountAccuracy > baseline.speakerCountAccuracy + tolerance) {
        comparison.improvements.push_back(change("speaker-count accuracy", " improved: ",
                                                 baseline.speakerCountAccuracy, measured.speakerCountAccuracy));
    }
    return comparison;
}

std::optional<DiarizationBaseline> DiarizationRatchet::tighten(const DiarizationBaseline& baseline,
                                                               const DiarizationAggregate& measured, bool force) {
    if (!baseline.aggregate) {
        DiarizationBaseline seeded = baseline;
        seeded.aggregate = measured;
        return seeded;
    }
    const DiarizationAggregate& before = *baseline.aggregate;
    DiarizationAggregate candidate = measured;
    if (!force) {
        if (!compare(measured, before).regressions.empty()) {
            return std::nullopt;
        }
        candidate.der = std::min(before.der, measured.der);
        candidate.missRate = std::min(before.missRate, measured.missRate);
        candidate.falseAlarmRate = std::min(before.falseAlarmRate, measured.falseAlarmRate);
        candidate.speakerErrorRate = std::min(before.speakerErrorRate, measured.speakerErrorRate);
        candidate.jer = std::min(before.jer, measured.jer);
        candidate.speakerCountAccuracy = std::max(before.speakerCountAccuracy, measured.speakerCountAccuracy);
    }
    if (candidate == before) {
        return std::nullopt;
    }
    DiarizationBaseline tightened = baseline;
    tightened.aggregate = candidate;
    return tightened;
}

}  // namespace tandrel
