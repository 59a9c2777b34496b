#include "MeetingPolicyKit/Speakers/TranscriptSeamDeduplicator.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"

namespace tandrel::TranscriptSeamDeduplicator {

namespace {

// The word lower-cased, keeping only its letters, marks and numbers.
std::string token(std::string_view word) {
    const std::string lower = SpeakerText::lowercased(word);
    const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
    const auto length = static_cast<int32_t>(lower.size());
    std::string result;
    int32_t offset = 0;
    while (offset < length) {
        const int32_t start = offset;
        UChar32 codePoint;
        U8_NEXT(bytes, offset, length, codePoint);
        if (codePoint >= 0 && (U_GET_GC_MASK(codePoint) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            result.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
        }
    }
    return SpeakerText::canonical(result);
}

// The tokens of `count` words of `words` from `first` on.
std::vector<std::string> tokens(const std::vector<std::string>& words, std::int64_t first, std::int64_t count) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count));
    std::transform(words.begin() + first, words.begin() + first + count, std::back_inserter(result),
                   [](const std::string& word) { return token(word); });
    return result;
}

}  // namespace

std::string trimLeadingOverlap(std::string_view previous, std::string_view next, std::int64_t minOverlapTokens,
                               std::int64_t maxOverlapTokens) {
    const std::vector<std::string> previousWords = SpeakerText::wordsSplitAtWhitespace(previous);
    const std::vector<std::string> nextWords = SpeakerText::wordsSplitAtWhitespace(next);
    const auto previousCount = static_cast<std::int64_t>(previousWords.size());
    const auto nextCount = static_cast<std::int64_t>(nextWords.size());
    if (previousCount < minOverlapTokens || nextCount < minOverlapTokens) {
        return std::string(next);
    }
    const std::int64_t longest = std::max<std::int64_t>(std::min({nextCount, previousCount, maxOverlapTokens}), 0);
    // Only the closing `longest` words of `previous` and the opening ones of `next` can overlap.
    const std::vector<std::string> previousTokens = tokens(previousWords, previousCount - longest, longest);
    const std::vector<std::string> nextTokens = tokens(nextWords, 0, longest);
    for (std::int64_t k = longest; k >= minOverlapTokens && k > 0; --k) {
        bool matches = true;
        for (std::int64_t position = 0; position < k && matches; ++position) {
            const std::string& closing = previousTokens[static_cast<std::size_t>(longest - k + position)];
            const std::string& opening = nextTokens[static_cast<std::size_t>(position)];
            matches = !closing.empty() && closing == opening;
        }
        if (matches) {
            return SpeakerText::joined(std::vector<std::string>(nextWords.begin() + k, nextWords.end()), " ");
        }
    }
    return std::string(next);
}

}  // namespace tandrel::TranscriptSeamDeduplicator
