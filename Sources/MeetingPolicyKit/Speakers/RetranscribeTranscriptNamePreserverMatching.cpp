#include "MeetingPolicyKit/Speakers/RetranscribeTranscriptNamePreserverMatching.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"
#include "MeetingPolicyKit/Speakers/TranscriptTextNormalizer.hpp"

namespace tandrel::RetranscribeTranscriptNamePreserver {

namespace {

constexpr std::int64_t secondsPerDay = 86400;
constexpr std::int64_t timestampReachSeconds = 3;
constexpr double textMinimumScore = 0.6;
constexpr double textMargin = 0.15;

std::vector<std::string> nonEmptyLines(std::string_view transcript) {
    return SpeakerText::splitAtLineFeeds(SpeakerText::withLineFeeds(transcript), false);
}

// An optional sign, then decimal digits only.
std::optional<std::int64_t> integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A named label: well formed and not reserved for the channels or the pipeline.
bool isPersonName(std::string_view label) {
    return SpeakerRelabeler::isValidSpeakerLabel(label) && !SpeakerRelabeler::isReservedLabel(label);
}

std::set<std::string> eligibleCandidateLabels(const std::vector<Turn>& candidateTurns) {
    std::set<std::string> eligible;
    for (const Turn& turn : candidateTurns) {
        if (SpeakerRelabeler::isReservedLabel(turn.labelKey)) {
            eligible.insert(turn.labelKey);
        }
    }
    return eligible;
}

std::int64_t circularDistance(std::int64_t left, std::int64_t right) {
    const std::int64_t difference = std::llabs(left - right);
    return std::min(difference, secondsPerDay - difference);
}

bool isInformative(const Turn& turn) {
    return SpeakerText::characterCount(turn.normalizedText) > 7 ||
           SpeakerText::wordsSplitAtWhitespace(turn.normalizedText).size() >= 2;
}

struct ScoredKey {
    std::string key;
    double score;
};

// The top entry (higher score first, then smaller key) when it leads the second by more than `margin`.
std::optional<ScoredKey> clearWinner(std::vector<ScoredKey> entries, double margin) {
    if (entries.empty()) {
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end(), [](const ScoredKey& left, const ScoredKey& right) {
        return left.score != right.score ? left.score > right.score : left.key < right.key;
    });
    const double runnerUp = entries.size() > 1 ? entries[1].score : -std::numeric_limits<double>::infinity();
    if (entries[0].score > runnerUp + margin) {
        return entries[0];
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> timestampedSpeakerLabels(std::string_view transcript) {
    std::vector<std::string> labels;
    for (const std::string& rawLine : nonEmptyLines(transcript)) {
        const std::string line = SpeakerText::trimmed(rawLine);
        const std::size_t close = line.find(']');
        if (line.empty() || line.front() != '[' || close == std::string::npos ||
            !timestampSeconds(line.substr(1, close - 1))) {
            continue;
        }
        const std::string rest = SpeakerText::trimmed(std::string_view(line).substr(close + 1));
        const std::size_t colon = rest.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string label = SpeakerText::trimmed(std::string_view(rest).substr(0, colon));
        if (isPersonName(label)) {
            labels.push_back(std::move(label));
        }
    }
    return labels;
}

std::optional<std::int64_t> timestampSeconds(const std::optional<std::string>& timestamp) {
    if (!timestamp) {
        return std::nullopt;
    }
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    const std::string_view text = *timestamp;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        if (const std::string_view piece = text.substr(start, end - start); !piece.empty()) {
            if (const std::optional<std::int64_t> number = integer(piece)) {
                numbers.push_back(*number);
            }
        }
        start = end + 1;
    }
    const auto isMinuteOrSecond = [](std::int64_t value) { return value >= 0 && value <= 59; };
    if (numbers.size() == 2 && isMinuteOrSecond(numbers[0]) && isMinuteOrSecond(numbers[1])) {
        return numbers[0] * 60 + numbers[1];
    }
    if (numbers.size() == 3 && numbers[0] >= 0 && numbers[0] <= 23 && isMinuteOrSecond(numbers[1]) &&
        isMinuteOrSecond(numbers[2])) {
        return numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
    }
    return std::nullopt;
}

CanonicalNames canonicalNames(const std::vector<std::string>& labels) {
    CanonicalNames names;
    for (const std::string& label : labels) {
        std::string trimmedLabel = SpeakerText::trimmed(label);
        if (trimmedLabel.empty() || SpeakerRelabeler::isReservedLabel(trimmedLabel)) {
            continue;
        }
        names.try_emplace(SpeakerText::labelKey(trimmedLabel), std::move(trimmedLabel));
    }
    return names;
}

std::set<std::string> namedLabelKeys(std::string_view transcript, const std::set<std::string>& knownSpeakers) {
    std::set<std::string> keys;
    for (const std::string& label : SpeakerRelabeler::speakerLabels(transcript, knownSpeakers)) {
        const std::string trimmedLabel = SpeakerText::trimmed(label);
        if (!SpeakerRelabeler::isReservedLabel(trimmedLabel)) {
            keys.insert(SpeakerText::labelKey(trimmedLabel));
        }
    }
    return keys;
}

std::vector<Turn> turns(std::string_view transcript, const std::set<std::string>& knownSpeakers) {
    std::vector<Turn> result;
    for (const std::string& line : nonEmptyLines(transcript)) {
        const std::optional<SpeakerRelabeler::ParsedLine> parsed = SpeakerRelabeler::parseLine(line, knownSpeakers);
        if (!parsed || !parsed->label) {
            continue;
        }
        result.push_back(Turn{SpeakerText::labelKey(*parsed->label), timestampSeconds(parsed->timestamp),
                              TranscriptTextNormalizer::normalized(parsed->text)});
    }
    return result;
}

Mapping unambiguousTimestampMap(const std::set<std::string>& missingNames, const std::vector<Turn>& priorTurns,
                                const std::vector<Turn>& candidateTurns) {
    const std::set<std::string> eligible = eligibleCandidateLabels(candidateTurns);
    if (eligible.empty()) {
        return {};
    }
    ScoreTable votes;
    for (const std::string& name : missingNames) {
        for (const Turn& prior : priorTurns) {
            if (prior.labelKey != name || !prior.timestampSeconds) {
                continue;
            }
            std::set<std::string> inReach;
            for (const Turn& candidate : candidateTurns) {
                if (eligible.contains(candidate.labelKey) && candidate.timestampSeconds &&
                    circularDistance(*prior.timestampSeconds, *candidate.timestampSeconds) < timestampReachSeconds) {
                    inReach.insert(candidate.labelKey);
                }
            }
            if (inReach.size() == 1) {
                votes[name][*inReach.begin()] += 1;
            }
        }
    }
    return mutualUniqueMapping(votes, 1.0, 0.0);
}

Mapping unambiguousTextMap(const std::set<std::string>& missingNames, const std::vector<Turn>& priorTurns,
                           const std::vector<Turn>& candidateTurns) {
    const std::set<std::string> eligible = eligibleCandidateLabels(candidateTurns);
    if (eligible.empty()) {
        return {};
    }
    const auto informativeTurnsOf = [](const std::vector<Turn>& turnList, const std::string& key) {
        std::vector<const Turn*> selected;
        for (const Turn& turn : turnList) {
            if (turn.labelKey == key && isInformative(turn)) {
                selected.push_back(&turn);
            }
        }
        return selected;
    };
    ScoreTable scores;
    for (const std::string& name : missingNames) {
        const std::vector<const Turn*> priorInformative = informativeTurnsOf(priorTurns, name);
        for (const std::string& label : eligible) {
            const std::vector<const Turn*> candidateInformative = informativeTurnsOf(candidateTurns, label);
            if (priorInformative.empty() || candidateInformative.empty()) {
                continue;
            }
            double score = 0;
            for (const Turn* prior : priorInformative) {
                double best = 0;
                for (const Turn* candidate : candidateInformative) {
                    best = std::max(best, textSimilarity(prior->normalizedText, candidate->normalizedText));
                }
                if (best >= textMinimumScore) {
                    score += best;
                }
            }
            if (score > 0) {
                scores[name][label] = score;
            }
        }
    }
    return mutualUniqueMapping(scores, textMinimumScore, textMargin);
}

double textSimilarity(std::string_view left, std::string_view right) {
    if (left.empty() || right.empty()) {
        return 0;
    }
    if (left == right) {
        return 1;
    }
    const std::vector<std::string> leftPieces = SpeakerText::wordsSplitAtWhitespace(left);
    const std::vector<std::string> rightPieces = SpeakerText::wordsSplitAtWhitespace(right);
    const std::set<std::string> leftWords(leftPieces.begin(), leftPieces.end());
    const std::set<std::string> rightWords(rightPieces.begin(), rightPieces.end());
    if (leftWords.empty() || rightWords.empty()) {
        return 0;
    }
    const auto common = std::count_if(leftWords.begin(), leftWords.end(),
                                      [&](const std::string& word) { return rightWords.contains(word); });
    return static_cast<double>(common) / static_cast<double>(std::min(leftWords.size(), rightWords.size()));
}

Mapping mutualUniqueMapping(const ScoreTable& scores, double minimumScore, double margin) {
    std::map<std::string, std::vector<ScoredKey>> sourcesByTarget;
    for (const auto& [source, targets] : scores) {
        std::vector<ScoredKey> qualifying;
        for (const auto& [target, score] : targets) {
            if (score >= minimumScore) {
                qualifying.push_back(ScoredKey{target, score});
            }
        }
        if (const std::optional<ScoredKey> best = clearWinner(std::move(qualifying), margin)) {
            sourcesByTarget[best->key].push_back(ScoredKey{source, best->score});
        }
    }
    Mapping mapping;
    for (auto& [target, sources] : sourcesByTarget) {
        if (const std::optional<ScoredKey> winner = clearWinner(std::move(sources), margin)) {
            mapping.emplace(target, winner->key);
        }
    }
    return mapping;
}

std::string apply(const Mapping& mapping, const CanonicalNames& canonicalNames, std::string_view transcript,
                  const std::set<std::string>& knownSpeakers) {
    std::set<std::string> presentLabels;
    for (const Turn& turn : turns(transcript, knownSpeakers)) {
        presentLabels.insert(turn.labelKey);
    }
    std::string result(transcript);
    for (const auto& [label, name] : mapping) {
        const auto displayName = canonicalNames.find(name);
        if (displayName != canonicalNames.end() && presentLabels.contains(label)) {
            result = SpeakerRelabeler::rename(result, label, displayName->second);
        }
    }
    return result;
}

}  // namespace tandrel::RetranscribeTranscriptNamePreserver
