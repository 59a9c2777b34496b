#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelCLI/DiarizationScoring.hpp"

namespace tandrel {

// One recording's row of the evaluation report; rates in percent, all 0 when the score has no
// scored reference time.
struct DiarizationFileReport {
    std::string name;
    double der = 0;
    double missRate = 0;
    double falseAlarmRate = 0;
    double speakerErrorRate = 0;
    double jer = 0;
    int referenceSpeakerCount = 0;
    int hypothesisSpeakerCount = 0;
    bool speakerCountCorrect = false;
    double referenceSeconds = 0;

    DiarizationFileReport(std::string recordingName, const DiarizationScore& score);
    bool operator==(const DiarizationFileReport&) const = default;
};

// The corpus pooled: rates weighted by each file's scored reference time, JER over every
// Jaccard score of every file, speaker-count accuracy as the share of files counted right.
struct DiarizationAggregate {
    int fileCount = 0;
    double der = 0;
    double missRate = 0;
    double falseAlarmRate = 0;
    double speakerErrorRate = 0;
    double jer = 0;
    double speakerCountAccuracy = 0;

    static DiarizationAggregate pooled(const std::vector<DiarizationScore>& scores);
    bool operator==(const DiarizationAggregate&) const = default;
};

struct DiarizationEvalReport {
    int schemaVersion = 1;
    std::string engine;
    double collarSeconds = 0.25;
    bool ignoreOverlap = true;
    DiarizationAggregate aggregate;
    std::vector<DiarizationFileReport> files;  // sorted by name
};

// The ratchet baseline file: the best aggregate recorded so far. Every field but the aggregate
// is kept as loaded when the file is rewritten.
struct DiarizationBaseline {
    int schemaVersion = 1;
    std::string note;
    std::string engine;
    double collarSeconds = 0.25;
    bool ignoreOverlap = true;
    std::optional<DiarizationAggregate> aggregate;
    std::optional<std::map<std::string, double>> files;

    static const char* const freshNote;
    // A baseline with nothing recorded yet, for a run with `collar` by `engine`.
    static DiarizationBaseline fresh(double collar, std::string engine);
    bool operator==(const DiarizationBaseline&) const = default;
};

// All nine fields of the score; decoding requires all nine.
nlohmann::json toJSON(const DiarizationScore& score);
DiarizationScore scoreFromJSON(const nlohmann::json& json);
nlohmann::json toJSON(const DiarizationFileReport& row);
nlohmann::json toJSON(const DiarizationAggregate& aggregate);
nlohmann::json toJSON(const DiarizationEvalReport& report);
nlohmann::json toJSON(const DiarizationBaseline& baseline);
// Throws tandrel::Error naming the first missing or mistyped key (scoreFromJSON too).
DiarizationBaseline baselineFromJSON(const nlohmann::json& json);

// The regression gate over DER, JER and speaker-count accuracy, with a tolerance of 0.05
// percentage points. Stateless.
class DiarizationRatchet {
public:
    DiarizationRatchet() = delete;

    static constexpr double tolerance = 0.05;

    // Messages such as "DER worsened: 12.30% → 12.50%", each list in the order DER, JER,
    // speaker-count accuracy.
    struct Comparison {
        std::vector<std::string> regressions;
        std::vector<std::string> improvements;
    };

    static Comparison compare(const DiarizationAggregate& measured, const DiarizationAggregate& baseline);

    // The baseline to write, or none: refused (a regression without `force`) or unchanged. A
    // baseline without aggregate is seeded with `measured`; otherwise each number keeps the
    // better of the two (all of `measured` with `force`).
    static std::optional<DiarizationBaseline> tighten(const DiarizationBaseline& baseline,
                                                      const DiarizationAggregate& measured, bool force);
};

}  // namespace tandrel
