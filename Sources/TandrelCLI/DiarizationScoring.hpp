#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Concurrency/Error.hpp"

namespace tandrel {

// One speaker turn, in seconds from the start of the recording. Nothing enforces start < end:
// the scorer skips turns that do not go forward where it matters.
struct ScoredSegment {
    double start = 0;
    double end = 0;
    std::string speaker;  // compared exactly (case-sensitive)

    bool operator==(const ScoredSegment&) const = default;
};

// Scoring of hypothesis turns against reference turns: the parts of the diarization error rate,
// one Jaccard index per speaker and the speaker counts of both sides as they were passed in.
struct DiarizationScore {
    double referenceSeconds = 0;
    double missSeconds = 0;
    double falseAlarmSeconds = 0;
    double confusionSeconds = 0;
    int referenceSpeakerCount = 0;
    int hypothesisSpeakerCount = 0;
    std::vector<double> jaccardScores;
    double collarSeconds = 0.25;
    bool ignoreOverlap = true;

    bool operator==(const DiarizationScore&) const = default;

    // All durations 0, no Jaccard score, collar 0.25 s, overlap ignored: scoring starts from it.
    static const DiarizationScore& zero();

    // Jaccard error rate in percent: 0 without Jaccard scores, else (1 − their mean) × 100.
    double jer() const;
};

// An RTTM text that holds a line which is neither blank, a comment, nor a valid SPEAKER line.
class RTTMError : public Error {
public:
    static constexpr const char* kDomain = "TandrelCLI.RTTMError";

    static RTTMError invalidLine(std::string line);

    // The offending line, trimmed.
    const std::string& line() const noexcept { return line_; }

private:
    explicit RTTMError(std::string line);
    std::string line_;
};

// Reading and writing of RTTM speaker-turn text. Stateless.
class RTTM {
public:
    RTTM() = delete;

    // The SPEAKER lines of `text`, sorted by onset (stably). Blank lines and lines whose first
    // non-blank character is "#" are skipped; any other line that is not a SPEAKER line with at
    // least eight fields and numeric onset and duration throws RTTMError for the whole text.
    static std::vector<ScoredSegment> parse(std::string_view text);

    // One "SPEAKER <uri> 1 <onset> <duration> <NA> <NA> <speaker> <NA> <NA>" line per segment,
    // sorted by onset, with three decimals and a full stop; each line ends with a line feed, and
    // an empty list gives a single line feed. A duration that is negative or not a number is 0.
    static std::string write(const std::vector<ScoredSegment>& segments, std::string_view uri);
};

// `value` with exactly `decimals` decimals and a full stop, whatever the locale ("12.30").
std::string fixedDecimals(double value, int decimals);

// Diarization error scoring with a collar inside each reference turn, optional exclusion of
// reference overlap and the optimal one-to-one mapping of hypothesis to reference speakers.
// Pure; any thread.
class DiarizationScorer {
public:
    DiarizationScorer() = delete;

    // Scores over (0, the latest end of either side or `audioDuration` when larger), less the
    // collar bands and, with `ignoreOverlap`, the time in which reference speakers overlap. Turns
    // with a start or end that is not finite are left out (the speaker counts still count them).
    static DiarizationScore score(const std::vector<ScoredSegment>& reference,
                                  const std::vector<ScoredSegment>& hypothesis, std::optional<double> audioDuration,
                                  double collar, bool ignoreOverlap);
};

}  // namespace tandrel
