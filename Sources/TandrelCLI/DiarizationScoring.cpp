#include "TandrelCLI/DiarizationScoring.hpp"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <utility>

namespace tandrel {

namespace {

using Interval = std::pair<double, double>;
using Intervals = std::vector<Interval>;
using Segments = std::vector<ScoredSegment>;

// --- RTTM text ---

// The length of the line or paragraph separator at `at`, 0 when there is none: LF, VT, FF, CR,
// NEL (U+0085), LS (U+2028) and PS (U+2029).
std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x0A && byte <= 0x0D) {
        return 1;
    }
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
        return 2;
    }
    if (byte == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
        return 3;
    }
    return 0;
}

// The length of the white-space character at `at`, 0 when there is none: ASCII white space and
// the Unicode space separators (NBSP, U+1680, U+2000–U+200A, U+202F, U+205F, U+3000), plus NEL.
std::size_t whiteSpaceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    if (byte(0) == ' ' || (byte(0) >= 0x09 && byte(0) <= 0x0D)) {
        return 1;
    }
    if (byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) {
        return 2;
    }
    if (byte(0) == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) {
        return 3;
    }
    if (byte(0) == 0xE2 && byte(1) == 0x80 &&
        ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 || byte(2) == 0xAF)) {
        return 3;
    }
    if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) {
        return 3;
    }
    if (byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
        return 3;
    }
    return 0;
}

std::string_view trimmedHorizontally(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size()) {
            const std::size_t space = whiteSpaceLength(line, at);
            if (space == 0) {
                break;
            }
            at += space;
        }
        const std::size_t begin = at;
        while (at < line.size() && whiteSpaceLength(line, at) == 0) {
            ++at;
        }
        if (at > begin) {
            out.push_back(line.substr(begin, at - begin));
        }
    }
    return out;
}

// The C-locale conversion, whatever locale the process runs in; the whole field must convert.
std::optional<double> wholeDouble(std::string_view field) {
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string text(field);
    if (text.empty() || whiteSpaceLength(text, 0) != 0) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = ::strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// --- interval primitives ---

Intervals mergeIntervals(Intervals intervals) {
    if (intervals.empty()) {
        return intervals;
    }
    std::sort(intervals.begin(), intervals.end());
    Intervals merged;
    Interval current = intervals.front();
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        if (current.second >= intervals[i].first) {  // touching intervals merge
            current.second = std::max(current.second, intervals[i].second);
        } else {
            merged.push_back(current);
            current = intervals[i];
        }
    }
    merged.push_back(current);
    return merged;
}

Intervals subtractIntervals(Interval from, const Intervals& removing) {
    const auto [a, b] = from;
    if (a >= b) {
        return {};
    }
    Intervals clamped;
    for (const auto& [start, end] : removing) {
        const Interval piece{std::max(a, start), std::min(end, b)};
        if (a < piece.second && piece.first < b) {
            clamped.push_back(piece);
        }
    }
    Intervals out;
    double cursor = a;
    for (const auto& [start, end] : mergeIntervals(std::move(clamped))) {
        if (cursor >= b) {
            break;
        }
        if (cursor < start) {
            out.emplace_back(cursor, std::min(b, start));
        }
        cursor = std::max(cursor, end);
    }
    if (cursor < b) {
        out.emplace_back(cursor, b);
    }
    return out;
}

// A start that is not a number compares with nothing, which would leave the sort without an order
// (and undefined); such turns go last, in their order.
void sortByStart(Segments& segments) {
    std::stable_sort(segments.begin(), segments.end(), [](const ScoredSegment& x, const ScoredSegment& y) {
        if (std::isnan(x.start) || std::isnan(y.start)) {
            return !std::isnan(x.start) && std::isnan(y.start);
        }
        return x.start < y.start;
    });
}

Segments clip(Segments segments, Intervals intervals) {
    if (segments.empty() || intervals.empty()) {
        return {};
    }
    sortByStart(segments);
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const Interval& x, const Interval& y) { return x.first < y.first; });
    Segments out;
    std::size_t skip = 0;
    for (const ScoredSegment& segment : segments) {
        if (!(segment.start < segment.end)) {
            continue;
        }
        while (skip < intervals.size() && intervals[skip].second <= segment.start) {
            ++skip;
        }
        for (std::size_t k = skip; k < intervals.size() && intervals[k].first < segment.end; ++k) {
            const double lo = std::max(segment.start, intervals[k].first);
            const double hi = std::min(segment.end, intervals[k].second);
            if (lo < hi) {
                out.push_back({lo, hi, segment.speaker});
            }
            if (intervals[k].second >= segment.end) {
                break;
            }
        }
    }
    return out;
}

Intervals intervalsOf(const Segments& segments) {
    Intervals out;
    out.reserve(segments.size());
    for (const ScoredSegment& segment : segments) {
        out.emplace_back(segment.start, segment.end);
    }
    return out;
}

// Total pairwise intersection of two lists sorted by start; exact when neither overlaps itself.
double intervalsOverlap(const Intervals& first, const Intervals& second) {
    double total = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < first.size() && j < second.size()) {
        const double lo = std::max(first[i].first, second[j].first);
        const double hi = std::min(first[i].second, second[j].second);
        if (hi > lo) {
            total += hi - lo;
        }
        if (first[i].second <= second[j].second) {
            ++i;
        } else {
            ++j;
        }
    }
    return total;
}

double overlapDuration(const Segments& first, const Segments& second) {
    return intervalsOverlap(intervalsOf(first), intervalsOf(second));
}

double totalLength(const Intervals& intervals) {
    double total = 0;
    for (const auto& [start, end] : intervals) {
        total += end - start;
    }
    return total;
}

double unionDuration(const Segments& segments) { return totalLength(mergeIntervals(intervalsOf(segments))); }

Segments mergeAdjacent(const Segments& segments) {
    Segments out;
    for (const ScoredSegment& segment : segments) {
        if (!(segment.start < segment.end)) {
            continue;
        }
        if (!out.empty() && out.back().speaker == segment.speaker &&
            (segment.start <= out.back().end || segment.start - out.back().end < 1e-9)) {
            out.back().end = std::max(out.back().end, segment.end);
        } else {
            out.push_back(segment);
        }
    }
    return out;
}

// Sorted labels give a deterministic enumeration, and so a deterministic choice among equally
// good mappings.
std::map<std::string, Segments> segmentsBySpeaker(const Segments& segments) {
    std::map<std::string, Segments> groups;
    for (const ScoredSegment& segment : segments) {
        groups[segment.speaker].push_back(segment);
    }
    for (auto& [speaker, group] : groups) {
        sortByStart(group);
    }
    return groups;
}

struct Processed {
    Segments segments;
    Intervals excluded;
};

// The single-speaker stretches of `segments`, and the stretches in which several speak at once.
Processed isolateSingleSpeaker(const Segments& segments) {
    struct Event {
        double time;
        bool isStart;
        std::string speaker;
    };
    std::vector<Event> events;
    for (const ScoredSegment& segment : segments) {
        if (segment.start < segment.end) {
            events.push_back({segment.start, true, segment.speaker});
            events.push_back({segment.end, false, segment.speaker});
        }
    }
    if (events.empty()) {
        return {};
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
        if (x.time != y.time) {
            return x.time < y.time;
        }
        return !x.isStart && y.isStart;  // ends before starts at one instant
    });
    Segments single;
    Intervals overlaps;
    std::map<std::string, int> active;
    double previous = events.front().time;
    std::size_t at = 0;
    while (at < events.size()) {
        const double time = events[at].time;
        if (time - previous > 0) {
            if (active.size() == 1) {
                single.push_back({previous, time, active.begin()->first});
            } else if (active.size() > 1) {
                overlaps.emplace_back(previous, time);
            }
        }
        for (; at < events.size() && events[at].time == time; ++at) {
            const Event& event = events[at];
            if (event.isStart) {
                ++active[event.speaker];
            } else if (const auto found = active.find(event.speaker); found != active.end()) {
                if (--found->second <= 0) {
                    active.erase(found);
                }
            }
        }
        previous = time;
    }
    return {mergeAdjacent(single), mergeIntervals(std::move(overlaps))};
}

// `reference` sorted by start. The collar removes a band of its width inside each turn at both
// ends; with `ignoreOverlap` the time in which reference speakers overlap is excluded too.
Processed applyReferenceProcessing(const Segments& reference, double collar, bool ignoreOverlap) {
    if (reference.empty()) {
        return {};
    }
    Segments kept;
    Intervals excluded;
    for (const ScoredSegment& segment : reference) {
        const double lo = segment.start + collar;
        const double hi = segment.end - collar;
        if (hi <= lo) {
            excluded.emplace_back(segment.start, segment.end);
            continue;
        }
        if (segment.start < lo) {
            excluded.emplace_back(segment.start, lo);
        }
        if (segment.end > hi) {
            excluded.emplace_back(hi, segment.end);
        }
        kept.push_back({lo, hi, segment.speaker});
    }
    if (kept.empty()) {
        return {{}, mergeIntervals(std::move(excluded))};
    }
    Segments result;
    if (ignoreOverlap) {
        Processed isolated = isolateSingleSpeaker(kept);
        excluded.insert(excluded.end(), isolated.excluded.begin(), isolated.excluded.end());
        result = std::move(isolated.segments);
    } else {
        result = mergeAdjacent(kept);
    }
    std::erase_if(result, [](const ScoredSegment& segment) { return !(segment.start < segment.end); });
    return {std::move(result), mergeIntervals(std::move(excluded))};
}

// --- speaker assignment ---

using Matrix = std::vector<std::vector<std::int64_t>>;  // [reference][hypothesis], milliseconds
using Assignment = std::map<std::size_t, std::size_t>;  // hypothesis index → reference index

Assignment greedyAssignment(const Matrix& matrix, std::size_t hypothesisCount) {
    Assignment out;
    std::vector<bool> used(matrix.size(), false);
    for (std::size_t p = 0; p < hypothesisCount; ++p) {
        std::optional<std::size_t> chosen;
        for (std::size_t r = 0; r < matrix.size(); ++r) {
            if (!used[r] && (!chosen || matrix[r][p] > matrix[*chosen][p])) {
                chosen = r;
            }
        }
        if (chosen) {
            used[*chosen] = true;
            out[p] = *chosen;
        }
    }
    return out;
}

// Exact maximum-total one-to-one partial assignment, memoised on (hypothesis index, used set).
class ExactAssignment {
public:
    ExactAssignment(const Matrix& matrix, std::size_t hypothesisCount)
        : matrix_(matrix), hypothesisCount_(hypothesisCount) {}

    Assignment solve() {
        Assignment out;
        std::uint64_t mask = 0;
        for (std::size_t p = 0; p < hypothesisCount_; ++p) {
            const int choice = best(p, mask).choice;
            if (choice >= 0) {
                out[p] = static_cast<std::size_t>(choice);
                mask |= std::uint64_t{1} << choice;
            }
        }
        return out;
    }

private:
    struct Key {
        std::size_t predIndex;
        std::uint64_t mask;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::uint64_t>{}(key.mask * 0x9E3779B97F4A7C15ULL ^ key.predIndex);
        }
    };
    struct Best {
        std::int64_t total = 0;
        int choice = -1;  // -1: unassigned
    };

    Best best(std::size_t p, std::uint64_t mask) {
        if (p == hypothesisCount_) {
            return {};
        }
        if (const auto found = memo_.find({p, mask}); found != memo_.end()) {
            return found->second;
        }
        Best result{best(p + 1, mask).total, -1};  // leaving it unassigned wins ties
        for (std::size_t r = 0; r < matrix_.size(); ++r) {
            const std::uint64_t bit = std::uint64_t{1} << r;
            if ((mask & bit) != 0) {
                continue;
            }
            const std::int64_t total = matrix_[r][p] + best(p + 1, mask | bit).total;
            if (total > result.total) {
                result = {total, static_cast<int>(r)};
            }
        }
        memo_.emplace(Key{p, mask}, result);
        return result;
    }

    const Matrix& matrix_;
    std::size_t hypothesisCount_;
    std::unordered_map<Key, Best, KeyHash> memo_;
};

Assignment bestAssignment(const Matrix& matrix, std::size_t hypothesisCount) {
    if (matrix.empty() || hypothesisCount == 0) {
        return {};
    }
    if (matrix.size() > 63) {  // the used set no longer fits the 64-bit mask
        return greedyAssignment(matrix, hypothesisCount);
    }
    return ExactAssignment(matrix, hypothesisCount).solve();
}

// Hypothesis label → reference label, only for pairs that share at least a millisecond.
std::map<std::string, std::string> computeSpeakerMapping(const std::map<std::string, Segments>& predicted,
                                                         const std::map<std::string, Segments>& groundTruth) {
    if (predicted.empty() || groundTruth.empty()) {
        return {};
    }
    std::vector<const std::string*> hypothesisLabels;
    std::vector<const std::string*> referenceLabels;
    Matrix matrix;
    for (const auto& [label, reference] : groundTruth) {
        referenceLabels.push_back(&label);
        std::vector<std::int64_t>& row = matrix.emplace_back();
        for (const auto& [hypothesisLabel, hypothesis] : predicted) {
            row.push_back(std::llround(overlapDuration(hypothesis, reference) * 1000));
        }
    }
    for (const auto& [label, hypothesis] : predicted) {
        hypothesisLabels.push_back(&label);
    }
    std::map<std::string, std::string> mapping;
    for (const auto& [p, r] : bestAssignment(matrix, hypothesisLabels.size())) {
        if (matrix[r][p] >= 1) {
            mapping[*hypothesisLabels[p]] = *referenceLabels[r];
        }
    }
    return mapping;
}

int distinctSpeakers(const Segments& segments) {
    std::set<std::string_view> labels;
    for (const ScoredSegment& segment : segments) {
        labels.insert(segment.speaker);
    }
    return static_cast<int>(labels.size());
}

}  // namespace

std::string fixedDecimals(double value, int decimals) {
    char digits[400];  // room for the largest double in full
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    return std::string(digits, result.ptr);
}

const DiarizationScore& DiarizationScore::zero() {
    static const DiarizationScore shared{};
    return shared;
}

double DiarizationScore::jer() const {
    if (jaccardScores.empty()) {
        return 0;
    }
    const double mean = std::accumulate(jaccardScores.begin(), jaccardScores.end(), 0.0) /
                        static_cast<double>(jaccardScores.size());
    return (1 - mean) * 100;
}

RTTMError::RTTMError(std::string line) : Error(kDomain, 1, "Invalid RTTM line: " + line), line_(std::move(line)) {}

RTTMError RTTMError::invalidLine(std::string line) { return RTTMError(std::move(line)); }

std::vector<ScoredSegment> RTTM::parse(std::string_view text) {
    Segments segments;
    std::size_t begin = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t breakLength = at < text.size() ? lineBreakLength(text, at) : 1;
        if (breakLength == 0) {
            ++at;
            continue;
        }
        const std::string_view line = trimmedHorizontally(text.substr(begin, at - begin));
        at += breakLength;
        begin = at;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string_view> columns = fields(line);
        std::optional<double> onset;
        std::optional<double> duration;
        if (columns.size() >= 8 && columns[0] == "SPEAKER") {
            onset = wholeDouble(columns[3]);
            duration = wholeDouble(columns[4]);
        }
        if (!onset || !duration) {
            throw RTTMError::invalidLine(std::string(line));
        }
        segments.push_back({*onset, *onset + *duration, std::string(columns[7])});
    }
    sortByStart(segments);
    return segments;
}

std::string RTTM::write(const std::vector<ScoredSegment>& segments, std::string_view uri) {
    Segments sorted = segments;
    sortByStart(sorted);
    std::string out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        const double duration = sorted[i].end - sorted[i].start;
        out += "SPEAKER ";
        out += uri;
        out += " 1 ";
        out += fixedDecimals(sorted[i].start, 3);
        out += ' ';
        out += fixedDecimals(duration >= 0 ? duration : 0, 3);  // NaN fails the test too
        out += " <NA> <NA> ";
        out += sorted[i].speaker;
        out += " <NA> <NA>";
    }
    out += '\n';
    return out;
}

DiarizationScore DiarizationScorer::score(const std::vector<ScoredSegment>& reference,
                                          const std::vector<ScoredSegment>& hypothesis,
                                          std::optional<double> audioDuration, double collar, bool ignoreOverlap) {
    DiarizationScore result = DiarizationScore::zero();
    result.referenceSpeakerCount = distinctSpeakers(reference);
    result.hypothesisSpeakerCount = distinctSpeakers(hypothesis);
    result.collarSeconds = collar;
    result.ignoreOverlap = ignoreOverlap;
    if (reference.empty()) {
        return result;
    }

    // The reader accepts "inf" and "nan"; such a turn has no place on the timeline, and kept it
    // would break the sorts and make every total non-finite.
    const auto finiteTurns = [](const Segments& segments) {
        Segments kept;
        std::copy_if(segments.begin(), segments.end(), std::back_inserter(kept), [](const ScoredSegment& segment) {
            return std::isfinite(segment.start) && std::isfinite(segment.end);
        });
        sortByStart(kept);
        return kept;
    };
    const Segments sortedReference = finiteTurns(reference);
    const Segments sortedHypothesis = finiteTurns(hypothesis);
    const Processed processed = applyReferenceProcessing(sortedReference, collar, ignoreOverlap);

    double scoringEnd = 0;
    for (const ScoredSegment& segment : sortedReference) {
        scoringEnd = std::max(scoringEnd, segment.end);
    }
    for (const ScoredSegment& segment : sortedHypothesis) {
        scoringEnd = std::max(scoringEnd, segment.end);
    }
    if (audioDuration) {
        scoringEnd = std::max(scoringEnd, *audioDuration);
    }
    if (!(scoringEnd > 0)) {
        return result;
    }
    const Intervals regions = subtractIntervals({0, scoringEnd}, processed.excluded);
    if (regions.empty()) {
        return result;
    }
    const Segments clippedHypothesis = clip(sortedHypothesis, regions);
    const Segments clippedReference = clip(processed.segments, regions);
    if (clippedReference.empty()) {
        return result;
    }

    const Intervals mergedReference = mergeIntervals(intervalsOf(clippedReference));
    const Intervals mergedHypothesis = mergeIntervals(intervalsOf(clippedHypothesis));
    const double referenceSeconds = totalLength(mergedReference);
    if (!(referenceSeconds > 0)) {
        return result;
    }
    const double detected = intervalsOverlap(mergedReference, mergedHypothesis);
    result.referenceSeconds = referenceSeconds;
    result.missSeconds = std::max(0.0, referenceSeconds - detected);
    result.falseAlarmSeconds = std::max(0.0, totalLength(mergedHypothesis) - detected);

    const auto hypothesisGroups = segmentsBySpeaker(clippedHypothesis);
    const auto referenceGroups = segmentsBySpeaker(clippedReference);
    const auto mapping = computeSpeakerMapping(hypothesisGroups, referenceGroups);
    std::map<std::string, std::string> mappedToReference;  // reference label → hypothesis label
    double correct = 0;
    for (const auto& [hypothesisLabel, referenceLabel] : mapping) {
        correct += overlapDuration(hypothesisGroups.at(hypothesisLabel), referenceGroups.at(referenceLabel));
        mappedToReference[referenceLabel] = hypothesisLabel;
    }
    result.confusionSeconds = std::max(0.0, detected - correct);

    for (const auto& [referenceLabel, referenceSegments] : referenceGroups) {
        Segments mappedSegments;
        if (const auto found = mappedToReference.find(referenceLabel); found != mappedToReference.end()) {
            mappedSegments = hypothesisGroups.at(found->second);
        }
        Segments both = referenceSegments;
        both.insert(both.end(), mappedSegments.begin(), mappedSegments.end());
        const double unionLength = unionDuration(both);
        if (unionLength > 0) {
            result.jaccardScores.push_back(overlapDuration(referenceSegments, mappedSegments) / unionLength);
        }
    }
    for (const auto& [hypothesisLabel, segments] : hypothesisGroups) {
        if (!mapping.contains(hypothesisLabel) && unionDuration(segments) > 0) {
            result.jaccardScores.push_back(0);
        }
    }
    return result;
}

}  // namespace tandrel
