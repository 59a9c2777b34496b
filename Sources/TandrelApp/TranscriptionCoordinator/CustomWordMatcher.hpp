#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "TandrelApp/Configuration/CustomWord.hpp"

namespace tandrel {

// Puts the user's dictionary words into a transcript. Works on tokens split at every space
// character; tries entries with more tokens before entries with fewer at each position, an exact
// match (letter case ignored) before a near one, and scores a near match per token with
// Jaro–Winkler against the entry's own threshold. Punctuation before the first and after the last
// token of a replaced stretch stays; punctuation inside a stretch prevents the match. Pure; any
// thread.
struct CustomWordMatcher {
    CustomWordMatcher() = delete;

    // Never fails; words that match nothing leave the text byte for byte as it is.
    static std::string apply(std::string_view text, const std::vector<CustomWord>& customWords);
};

}  // namespace tandrel
