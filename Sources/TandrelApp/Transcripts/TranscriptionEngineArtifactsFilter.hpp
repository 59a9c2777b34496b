#pragma once

#include <set>
#include <string>
#include <string_view>

// What a speech engine emits that is not speech: the token some engines return for silent audio,
// and a prompted model's own instructions repeated at the start or end of a transcript. Pure;
// safe on any thread.
namespace tandrel::TranscriptionEngineArtifactsFilter {

// Whole-transcript tokens that mean "no speech", compared lower-cased.
const std::set<std::string>& artifacts();

// `text` without the engine's instruction phrases where they open or close it, with runs of white
// space collapsed and no space before punctuation; a phrase in the middle stays.
std::string stripPromptLeakage(std::string_view text);

// The transcript as the coordinator keeps it: trimmed, empty when it is an artifact token as a
// whole, otherwise without prompt leakage.
std::string cleanedTranscriptText(std::string_view text);

}  // namespace tandrel::TranscriptionEngineArtifactsFilter
