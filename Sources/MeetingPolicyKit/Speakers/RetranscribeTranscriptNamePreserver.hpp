#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Carries the speaker names of a stored transcript over to a fresh transcription of the same
// meeting, whose lines come back with pipeline labels. Pure; safe on any thread.
namespace tandrel::RetranscribeTranscriptNamePreserver {

enum class Mode {
    // No names were required, or the candidate already carried them all.
    unchanged,
    // Line timestamps placed the missing names.
    timestamp,
    // Line texts placed the missing names.
    text,
    // Timestamps placed some names and line texts the rest.
    timestampAndText,
    // The names could not all be placed; the prior transcript, which carries them, is kept.
    retainedPrior,
    // The names could not all be placed and the prior transcript lacks one of them too.
    rejected,
};

struct Result {
    // What the caller stores: the candidate, the relabelled candidate or the prior transcript.
    std::string transcript;
    Mode mode = Mode::unchanged;
    // Required names the candidate carried before any relabelling.
    std::int64_t matchedNames = 0;
    std::int64_t unmatchedNames = 0;
    // Required names that `transcript` carries.
    std::int64_t preservedNames = 0;
    std::int64_t requiredNames = 0;
    bool canPersist = false;

    bool operator==(const Result&) const = default;
};

// The required names are the named (not reserved) labels of `storedLabels` and of the prior
// transcript's timestamped lines. Missing ones are placed on the candidate's pipeline labels,
// first by unambiguous timestamp votes, then by unambiguous text similarity; when that cannot
// place them all, the prior transcript is returned (`canPersist` only when it carries them all).
Result preserve(std::string_view priorTranscript, std::string_view candidateTranscript,
                const std::vector<std::string>& storedLabels);

}  // namespace tandrel::RetranscribeTranscriptNamePreserver
