#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TandrelApp/Configuration/CustomWord.hpp"

namespace tandrel {

// Puts the user's dictionary words into a transcript: a run of as many words as the entry has,
// compared without letter case and punctuation, that is at least as similar to the entry as its
// threshold (1 minus the edit distance over the longer length) becomes the entry's replacement,
// or the entry's own spelling when it has none. Punctuation around the run stays. Earlier entries
// win where two would match the same words. Pure; any thread.
struct CustomWordMatcher {
    CustomWordMatcher() = delete;

    // Never fails; words that match nothing leave the text as it is.
    static std::string apply(std::string_view text, const std::vector<CustomWord>& customWords);
};

}  // namespace tandrel
