#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"

#include <algorithm>

#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"
#include "MeetingPolicyKit/Speakers/UnicodeRegex.hpp"

namespace tandrel::SpeakerRelabeler {

namespace {

constexpr std::int64_t maxNameCharacters = 48;

const UnicodeRegex& pipelinePrefix() {
    static const UnicodeRegex regex("^Speaker\\s+", UnicodeRegex::Case::insensitive);
    return regex;
}

const UnicodeRegex& digitsOnly() {
    static const UnicodeRegex regex("^\\d+$", UnicodeRegex::Case::sensitive);
    return regex;
}

const UnicodeRegex& oneOrTwoLatinLetters() {
    static const UnicodeRegex regex("^[A-Z]{1,2}$", UnicodeRegex::Case::insensitive);
    return regex;
}

const UnicodeRegex& threeOrMoreCapitals() {
    static const UnicodeRegex regex("^[A-Z]{3,}$", UnicodeRegex::Case::sensitive);
    return regex;
}

const UnicodeRegex& wellFormedName() {
    static const UnicodeRegex regex("^\\p{Lu}[\\p{L}\\p{N}.'\u2019\\-]*(\\s\\p{Lu}[\\p{L}\\p{N}.'\u2019\\-]*){0,3}$",
                                    UnicodeRegex::Case::sensitive);
    return regex;
}

bool isKnown(std::string_view trimmedLabel, const std::set<std::string>& knownSpeakers) {
    return knownSpeakers.contains(SpeakerText::labelKey(trimmedLabel));
}

}  // namespace

bool isAnonymousPipelineLabel(std::string_view label) {
    const std::optional<std::string> suffix = pipelinePrefix().textAfterFirstMatch(label);
    if (!suffix) {
        return false;
    }
    if (digitsOnly().search(*suffix)) {
        return true;
    }
    if (SpeakerText::characterCount(*suffix) <= 2) {
        return oneOrTwoLatinLetters().search(*suffix);
    }
    return threeOrMoreCapitals().search(*suffix);
}

bool isReservedLabel(std::string_view label) {
    return SpeakerText::equalIgnoringCase(label, "You") || SpeakerText::equalIgnoringCase(label, "Others") ||
           isAnonymousPipelineLabel(label);
}

std::int64_t nameWordCount(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    const std::int64_t characters = SpeakerText::characterCount(name);
    // Matched in composed form, so that a name typed with combining accents is the same name.
    if (characters > maxNameCharacters || !wellFormedName().search(SpeakerText::canonical(name))) {
        return 0;
    }
    const auto words = static_cast<std::int64_t>(SpeakerText::wordsSplitAtWhitespace(name).size());
    if (words == 1) {
        return characters > 1 ? 1 : 0;
    }
    return words;
}

bool isValidSpeakerLabel(std::string_view label) {
    const std::string trimmedLabel = SpeakerText::trimmed(label);
    return isReservedLabel(trimmedLabel) || nameWordCount(trimmedLabel) >= 1;
}

bool isLikelyTranscriptSpeakerLabel(std::string_view label, const std::set<std::string>& knownSpeakers) {
    const std::string trimmedLabel = SpeakerText::trimmed(label);
    if (isReservedLabel(trimmedLabel)) {
        return true;
    }
    if (isKnown(trimmedLabel, knownSpeakers)) {
        return isValidSpeakerLabel(trimmedLabel);
    }
    return nameWordCount(trimmedLabel) >= 2;
}

std::optional<ParsedLine> parseLine(std::string_view line, const std::set<std::string>& knownSpeakers) {
    const std::string trimmedLine = SpeakerText::trimmed(line);
    if (trimmedLine.empty()) {
        return std::nullopt;
    }
    ParsedLine parsed;
    std::string_view rest = trimmedLine;
    if (trimmedLine.front() == '[') {
        if (const std::size_t close = trimmedLine.find(']'); close != std::string::npos) {
            if (close > 1) {
                parsed.timestamp = trimmedLine.substr(1, close - 1);
            }
            rest = std::string_view(trimmedLine).substr(close + 1);
        }
    }
    const std::string body = SpeakerText::trimmed(rest);
    parsed.text = body;
    const std::size_t colon = body.find(':');
    if (colon == std::string::npos) {
        return parsed;
    }
    std::string candidate = SpeakerText::trimmed(std::string_view(body).substr(0, colon));
    if (!isLikelyTranscriptSpeakerLabel(candidate, knownSpeakers)) {
        return parsed;
    }
    parsed.label = std::move(candidate);
    std::string spoken = SpeakerText::trimmed(std::string_view(body).substr(colon + 1));
    if (!spoken.empty()) {
        parsed.text = std::move(spoken);
    }
    return parsed;
}

std::vector<std::string> speakerLabels(std::string_view transcript, const std::set<std::string>& knownSpeakers) {
    std::vector<std::string> labels;
    std::set<std::string> seen;
    for (const std::string& line : SpeakerText::splitAtLineFeeds(SpeakerText::withLineFeeds(transcript), false)) {
        std::optional<ParsedLine> parsed = parseLine(line, knownSpeakers);
        if (parsed && parsed->label && seen.insert(SpeakerText::canonical(*parsed->label)).second) {
            labels.push_back(std::move(*parsed->label));
        }
    }
    return labels;
}

std::string rename(std::string_view transcript, std::string_view from, std::string_view to) {
    const std::string newName = SpeakerText::trimmed(to);
    if (!isValidSpeakerLabel(newName)) {
        return std::string(transcript);
    }
    const std::string oldName = SpeakerText::trimmed(from);
    if (oldName.empty() || SpeakerText::equalIgnoringCase(oldName, newName)) {
        return std::string(transcript);
    }
    const std::set<std::string> known{SpeakerText::labelKey(oldName)};
    std::vector<std::string> lines = SpeakerText::splitAtLineFeeds(SpeakerText::withLineFeeds(transcript), true);
    for (std::string& line : lines) {
        const std::optional<ParsedLine> parsed = parseLine(line, known);
        if (!parsed || !parsed->label || !SpeakerText::equalIgnoringCase(*parsed->label, oldName)) {
            continue;
        }
        std::string rebuilt = parsed->timestamp ? "[" + *parsed->timestamp + "] " : std::string();
        rebuilt += newName + ": " + parsed->text;
        line = std::move(rebuilt);
    }
    return SpeakerText::joined(lines, "\n");
}

}  // namespace tandrel::SpeakerRelabeler
