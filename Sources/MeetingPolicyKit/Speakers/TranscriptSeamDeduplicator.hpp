#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Removes the words at the start of a piece of transcript that repeat the end of the piece before
// it, where separately transcribed pieces are joined. Pure; safe on any thread.
namespace tandrel::TranscriptSeamDeduplicator {

inline constexpr std::int64_t defaultMinOverlapTokens = 2;
inline constexpr std::int64_t defaultMaxOverlapTokens = 12;

// `next` without its longest opening run of `minOverlapTokens` to `maxOverlapTokens` words that
// repeats the closing words of `previous` (compared lower-cased on their letters, marks and
// numbers). A trimmed result is rebuilt from its words with single spaces; otherwise `next`
// comes back unchanged.
std::string trimLeadingOverlap(std::string_view previous, std::string_view next, std::int64_t minOverlapTokens,
                               std::int64_t maxOverlapTokens);

}  // namespace tandrel::TranscriptSeamDeduplicator
