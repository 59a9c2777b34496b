#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The one authority on speaker labels in a stored meeting transcript: one utterance per line,
// "[timestamp] Label: text" with an optional timestamp. Pure functions; safe on any thread.
//
// `knownSpeakers` arguments are sets of label keys (SpeakerText::labelKey: trimmed, lower-cased,
// canonical form).
namespace tandrel::SpeakerRelabeler {

// One non-empty transcript line split into its parts.
struct ParsedLine {
    // The characters inside the leading brackets, as written.
    std::optional<std::string> timestamp;
    // The trimmed speaker label; absent when the text before the first colon is no acceptable label.
    std::optional<std::string> label;
    std::string text;

    bool operator==(const ParsedLine&) const = default;
};

// A diarization pipeline label: "Speaker" (any case), white space, then digits, one or two Latin
// letters of either case, or three or more upper-case Latin letters. Not trimmed first.
bool isAnonymousPipelineLabel(std::string_view label);

// "You", "Others" (ignoring case) and pipeline labels. Not trimmed first.
bool isReservedLabel(std::string_view label);

// The trimmed label is reserved or a well-formed name.
bool isValidSpeakerLabel(std::string_view label);

// Whether the text before a colon reads as a speaker label: a reserved label, a known speaker's
// well-formed name, or a name of at least two words.
bool isLikelyTranscriptSpeakerLabel(std::string_view label, const std::set<std::string>& knownSpeakers);

// Nothing for a line that is empty after trimming.
std::optional<ParsedLine> parseLine(std::string_view line, const std::set<std::string>& knownSpeakers);

// The distinct labels of the transcript, in order of first occurrence; exact (case-sensitive)
// de-duplication.
std::vector<std::string> speakerLabels(std::string_view transcript, const std::set<std::string>& knownSpeakers);

// Every line whose whole label equals `from` ignoring case rebuilt as "[timestamp] To: text"; the
// other lines are kept as they were. CR LF pairs become LF. The transcript comes back unchanged
// when `to` is no valid label, `from` is blank, or the two are equal ignoring case.
std::string rename(std::string_view transcript, std::string_view from, std::string_view to);

// The number of words (1 to 4) of a well-formed name, 0 when the text is no name: at most 48
// characters, words separated by single white space, each an upper-case letter followed by
// letters, numbers, full stops, apostrophes or hyphens; a one-character name is no name. The
// pattern is matched on the composed (NFC) form.
std::int64_t nameWordCount(std::string_view name);

}  // namespace tandrel::SpeakerRelabeler
