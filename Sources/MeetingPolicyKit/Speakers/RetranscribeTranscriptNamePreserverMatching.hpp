#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The building blocks of the name preserver: labelled turns, the timestamp and text votes and
// the mapping that accepts only mutually unique winners. Label keys are SpeakerText::labelKey forms.
namespace tandrel::RetranscribeTranscriptNamePreserver {

// One labelled transcript line.
struct Turn {
    std::string labelKey;
    std::optional<std::int64_t> timestampSeconds;
    std::string normalizedText;

    bool operator==(const Turn&) const = default;
};

// Label key → display name.
using CanonicalNames = std::map<std::string, std::string>;
// Source key → target key → score.
using ScoreTable = std::map<std::string, std::map<std::string, double>>;
// Target key → source key; here a candidate label key → a name key.
using Mapping = std::map<std::string, std::string>;

// The well-formed names labelling the lines with a readable timestamp, in line order, duplicates kept.
std::vector<std::string> timestampedSpeakerLabels(std::string_view transcript);

// "m:s" or "h:m:s" in seconds (h up to 23, m and s up to 59); pieces that are no integer are dropped
// first, so "00:07.5" reads as one number and gives nothing.
std::optional<std::int64_t> timestampSeconds(const std::optional<std::string>& timestamp);

// The first display form of every named (not reserved) label, by key.
CanonicalNames canonicalNames(const std::vector<std::string>& labels);

// The keys of the transcript's labels that are not reserved.
std::set<std::string> namedLabelKeys(std::string_view transcript, const std::set<std::string>& knownSpeakers);

// One turn per labelled line, in line order.
std::vector<Turn> turns(std::string_view transcript, const std::set<std::string>& knownSpeakers);

// One vote from each prior turn of a missing name for the one eligible candidate label that has
// turns within 2 s of it (on a 24-hour circle); a tie of votes either way maps nothing.
Mapping unambiguousTimestampMap(const std::set<std::string>& missingNames, const std::vector<Turn>& priorTurns,
                                const std::vector<Turn>& candidateTurns);

// Sums of the best text similarities (at least 0.6) of a name's informative prior turns with an
// eligible candidate label's informative turns; a winner must lead by more than 0.15 both ways.
Mapping unambiguousTextMap(const std::set<std::string>& missingNames, const std::vector<Turn>& priorTurns,
                           const std::vector<Turn>& candidateTurns);

// The overlap coefficient of the two texts' word sets; 1 for equal texts, 0 when either is empty.
double textSimilarity(std::string_view left, std::string_view right);

// Each source's best target (at least `minimumScore`, leading its runner-up by more than
// `margin`), kept only when the source also leads every other source whose best it is.
Mapping mutualUniqueMapping(const ScoreTable& scores, double minimumScore, double margin);

// `transcript` with each mapped candidate label that it uses renamed to the name's display form.
std::string apply(const Mapping& mapping, const CanonicalNames& canonicalNames, std::string_view transcript,
                  const std::set<std::string>& knownSpeakers);

}  // namespace tandrel::RetranscribeTranscriptNamePreserver
