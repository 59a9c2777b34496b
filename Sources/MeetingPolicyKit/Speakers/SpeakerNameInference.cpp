#include "MeetingPolicyKit/Speakers/SpeakerNameInference.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "MeetingPolicyKit/Speakers/CalendarSpeakerPriors.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"

namespace tandrel::SpeakerNameInference {

namespace {

constexpr std::string_view fenceMarker = "```";

// One entry of the reply; absent and null keys read as absent.
struct RawSuggestion {
    std::optional<std::string> cluster;
    std::optional<std::string> clusterKey;
    std::optional<std::string> name;
    std::optional<double> confidence;
    std::optional<std::string> evidence;
    std::optional<std::string> evidenceQuote;
};

struct Candidate {
    std::string clusterKey;
    std::string name;
    double confidence;
    std::string evidence;
};

// Thrown inside decoding when a field has the wrong JSON type; the whole reply is then unusable.
struct WrongType {};

std::optional<std::string> optionalString(const nlohmann::json& entry, const char* key) {
    const auto field = entry.find(key);
    if (field == entry.end() || field->is_null()) {
        return std::nullopt;
    }
    if (!field->is_string()) {
        throw WrongType{};
    }
    return field->get<std::string>();
}

std::optional<double> optionalNumber(const nlohmann::json& entry, const char* key) {
    const auto field = entry.find(key);
    if (field == entry.end() || field->is_null()) {
        return std::nullopt;
    }
    if (!field->is_number()) {
        throw WrongType{};
    }
    return field->get<double>();
}

std::optional<std::vector<RawSuggestion>> entries(const nlohmann::json& array) {
    if (!array.is_array()) {
        return std::nullopt;
    }
    std::vector<RawSuggestion> result;
    try {
        for (const nlohmann::json& entry : array) {
            if (!entry.is_object()) {
                return std::nullopt;
            }
            result.push_back(RawSuggestion{optionalString(entry, "cluster"), optionalString(entry, "clusterKey"),
                                           optionalString(entry, "name"), optionalNumber(entry, "confidence"),
                                           optionalString(entry, "evidence"), optionalString(entry, "evidenceQuote")});
        }
    } catch (const WrongType&) {
        return std::nullopt;
    }
    return result;
}

std::vector<RawSuggestion> decode(std::string_view reply) {
    const std::string text = stripCodeFence(SpeakerText::trimmed(reply));
    if (text.empty()) {
        return {};
    }
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return {};
    }
    if (document.is_object()) {
        if (const auto suggestions = document.find("suggestions"); suggestions != document.end()) {
            if (std::optional<std::vector<RawSuggestion>> decoded = entries(*suggestions)) {
                return std::move(*decoded);
            }
        }
    }
    return entries(document).value_or(std::vector<RawSuggestion>{});
}

std::optional<Candidate> accepted(const RawSuggestion& entry, const std::string& normalizedTranscript,
                                  const std::set<std::string>& eligibleKeys, const SpeakerNameInferenceConfig& config) {
    const std::optional<std::string>& rawKey = entry.clusterKey ? entry.clusterKey : entry.cluster;
    if (!rawKey) {
        return std::nullopt;
    }
    std::string key = SpeakerText::trimmed(*rawKey);
    if (key.empty() || !eligibleKeys.contains(SpeakerText::canonical(key))) {
        return std::nullopt;
    }
    if (!entry.name) {
        return std::nullopt;
    }
    std::string name = SpeakerText::trimmed(*entry.name);
    if (name.empty() || !SpeakerRelabeler::isValidSpeakerLabel(name) || SpeakerRelabeler::isReservedLabel(name)) {
        return std::nullopt;
    }
    if (!entry.confidence || !(config.minConfidence <= *entry.confidence)) {
        return std::nullopt;
    }
    const std::optional<std::string>& rawEvidence = entry.evidenceQuote ? entry.evidenceQuote : entry.evidence;
    if (!rawEvidence) {
        return std::nullopt;
    }
    std::string evidence = SpeakerText::trimmed(*rawEvidence);
    if (evidence.empty() || SpeakerText::characterCount(evidence) > config.maxEvidenceCharacters ||
        normalizedTranscript.find(normalizedForEvidence(evidence)) == std::string::npos) {
        return std::nullopt;
    }
    return Candidate{std::move(key), std::move(name), *entry.confidence, std::move(evidence)};
}

}  // namespace

std::string buildPrompt(std::string_view transcript, const std::vector<std::string>& clusterLabels,
                        const std::vector<std::string>& attendeeCandidates) {
    const std::string labels = SpeakerText::joined(clusterLabels, ", ");
    const std::vector<std::string> names = CalendarSpeakerPriors::attendeeNameCandidates(attendeeCandidates);
    const std::string attendeeLine = names.empty()
                                         ? std::string("No calendar attendee names are available.")
                                         : "Calendar attendees (likely names): " + SpeakerText::joined(names, ", ") + ".";
    std::string prompt = "You infer real speaker names from a diarized meeting transcript.\n"
                         "The transcript labels unknown speakers as: " + labels + ".\n" + attendeeLine + "\n\n";
    prompt +=
        "Infer a real name for a labelled speaker ONLY when the transcript gives direct evidence \u2014 someone "
        "addresses them (\"Thanks, Nadia\"), they introduce themselves (\"I'm Nadia\"), or another speaker names them "
        "unambiguously. Do NOT guess from topic or role. Prefer a calendar attendee name when the evidence matches "
        "one.\n\n"
        "Respond with STRICT JSON and nothing else, in exactly this shape:\n"
        R"({"suggestions":[{"clusterKey":"Speaker 1","name":"Nadia","confidence":0.0,"evidence":"<verbatim quote copied from the transcript>"}]})"
        "\n\nRules:\n"
        "- \"clusterKey\" must be one of: " + labels + ".\n";
    prompt +=
        "- \"name\" is a person's name only \u2014 never \"You\", \"Others\", or \"Speaker N\".\n"
        "- \"confidence\" is 0\u20261.\n"
        "- \"evidence\" MUST be copied verbatim from the transcript; if you have no verbatim evidence, omit that "
        "speaker entirely.\n"
        "- Return {\"suggestions\":[]} if nothing can be inferred.\n\n"
        "Transcript:\n";
    prompt += transcript;
    return prompt;
}

std::vector<SpeakerNameSuggestion> parseSuggestions(std::string_view json, std::string_view transcript,
                                                    const std::set<std::string>& eligibleClusterKeys,
                                                    const SpeakerNameInferenceConfig& config) {
    const std::vector<RawSuggestion> replyEntries = decode(json);
    if (replyEntries.empty()) {
        return {};
    }
    std::set<std::string> eligibleKeys;
    for (const std::string& key : eligibleClusterKeys) {
        eligibleKeys.insert(SpeakerText::canonical(key));
    }
    const std::string normalizedTranscript = normalizedForEvidence(transcript);
    std::vector<Candidate> candidates;
    for (const RawSuggestion& entry : replyEntries) {
        if (std::optional<Candidate> candidate = accepted(entry, normalizedTranscript, eligibleKeys, config)) {
            candidates.push_back(std::move(*candidate));
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& left, const Candidate& right) {
        if (left.confidence != right.confidence) {
            return left.confidence > right.confidence;
        }
        if (!SpeakerText::canonicallyEqual(left.clusterKey, right.clusterKey)) {
            return SpeakerText::canonicallyLess(left.clusterKey, right.clusterKey);
        }
        return SpeakerText::canonicallyLess(left.name, right.name);
    });
    std::set<std::string> acceptedKeys;
    std::set<std::string> acceptedNames;
    std::vector<SpeakerNameSuggestion> suggestions;
    for (Candidate& candidate : candidates) {
        const std::string key = SpeakerText::canonical(candidate.clusterKey);
        const std::string lowercasedName = SpeakerText::canonical(SpeakerText::lowercased(candidate.name));
        if (acceptedKeys.contains(key) || acceptedNames.contains(lowercasedName)) {
            continue;
        }
        acceptedKeys.insert(key);
        acceptedNames.insert(lowercasedName);
        suggestions.push_back(SpeakerNameSuggestion{std::move(candidate.clusterKey), std::move(candidate.name),
                                                    SpeakerSuggestionSource::llm, candidate.confidence,
                                                    std::move(candidate.evidence)});
    }
    std::stable_sort(suggestions.begin(), suggestions.end(),
                     [](const SpeakerNameSuggestion& left, const SpeakerNameSuggestion& right) {
                         return SpeakerText::canonicallyLess(left.clusterKey, right.clusterKey);
                     });
    return suggestions;
}

std::string stripCodeFence(std::string_view text) {
    if (!text.starts_with(fenceMarker)) {
        return std::string(text);
    }
    std::vector<std::string> lines = SpeakerText::splitAtLineFeeds(text, true);
    lines.erase(lines.begin());
    if (!lines.empty() && SpeakerText::trimmedHorizontalWhitespace(lines.back()) == fenceMarker) {
        lines.pop_back();
    }
    return SpeakerText::trimmed(SpeakerText::joined(lines, "\n"));
}

std::string normalizedForEvidence(std::string_view text) {
    return SpeakerText::canonical(SpeakerText::lowercased(SpeakerText::joined(SpeakerText::wordsSplitAtWhitespace(text), " ")));
}

}  // namespace tandrel::SpeakerNameInference
