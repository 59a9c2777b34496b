#pragma once

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tandrel {

// The UTF-16 offsets where the user-perceived characters (extended grapheme clusters) of `text`
// end, in order; the last is the text's length. An empty text, or a break iterator ICU cannot
// give, yields code points instead of nothing so that no text is ever lost.
inline std::vector<std::int32_t> graphemeEnds(const icu::UnicodeString& text)
{
    std::vector<std::int32_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        for (std::int32_t index = 0; index < text.length();) {
            index = text.moveIndex32(index, 1);
            ends.push_back(index);
        }
        return ends;
    }
    breaks->setText(text);
    for (std::int32_t next = breaks->next(); next != icu::BreakIterator::DONE; next = breaks->next()) {
        ends.push_back(next);
    }
    return ends;
}

// The user-perceived characters of `text`, each as its own string.
inline std::vector<icu::UnicodeString> graphemeClusters(const icu::UnicodeString& text)
{
    std::vector<icu::UnicodeString> clusters;
    std::int32_t start = 0;
    for (const std::int32_t end : graphemeEnds(text)) {
        clusters.emplace_back(text, start, end - start);
        start = end;
    }
    return clusters;
}

}  // namespace tandrel
