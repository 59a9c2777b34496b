#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "MeetingPolicyKit/Speakers/SpeakerNameInferenceConfig.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerNameSuggestion.hpp"

// Asks a language model for the names of anonymous speakers and accepts a name only with a quote
// that really occurs in the transcript. Pure; safe on any thread.
namespace tandrel::SpeakerNameInference {

// The complete prompt: the labels to name, the usable calendar attendee names and the transcript.
std::string buildPrompt(std::string_view transcript, const std::vector<std::string>& clusterLabels,
                        const std::vector<std::string>& attendeeCandidates);

// The accepted suggestions of the model's JSON reply (an object with "suggestions" or a bare
// array, optionally inside a code fence), at most one per cluster and one per name, ordered by
// cluster key. An entry needs an eligible cluster, a person's name, a confidence of at least
// `minConfidence` and an evidence quote of at most `maxEvidenceCharacters` that occurs in the
// transcript ignoring case and white-space differences. A reply that is no such JSON, or has a
// field of the wrong type, gives nothing.
std::vector<SpeakerNameSuggestion> parseSuggestions(std::string_view json, std::string_view transcript,
                                                    const std::set<std::string>& eligibleClusterKeys,
                                                    const SpeakerNameInferenceConfig& config);

// The reply without a surrounding code fence: the opening line (with its language tag) and a
// closing line of only the fence marker are dropped. Lines end at line feeds; a carriage return
// before one is trimmed away with the JSON, so CR LF replies read as well. Text that does not start
// with the marker is returned as it is.
std::string stripCodeFence(std::string_view text);

// Words joined by single spaces, lower-cased: the form in which evidence is looked up.
std::string normalizedForEvidence(std::string_view text);

}  // namespace tandrel::SpeakerNameInference
