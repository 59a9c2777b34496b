#include "TandrelApp/Transcripts/TranscriptText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <memory>

#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::TranscriptText {

namespace {

bool isWhitespace(UChar32 codePoint) { return u_isUWhiteSpace(codePoint); }

bool isPunctuation(UChar32 codePoint) { return u_ispunct(codePoint); }

}  // namespace

std::int64_t codePointCount(std::string_view text)
{
    std::int64_t count = 0;
    for (unsigned char byte : text) {
        count += (byte & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

std::size_t visibleLength(std::string_view text)
{
    const icu::UnicodeString unicode = icuString(text);
    std::size_t count = 0;
    for (int32_t index = 0; index < unicode.length(); index = unicode.moveIndex32(index, 1)) {
        if (!isWhitespace(unicode.char32At(index))) {
            ++count;
        }
    }
    return count;
}

std::vector<std::string> sentences(std::string_view text)
{
    const icu::UnicodeString unicode = icuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    std::vector<std::string> result;
    if (U_FAILURE(status) || !breaker) {
        return result;
    }
    breaker->setText(unicode);
    int32_t start = breaker->first();
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE; start = end, end = breaker->next()) {
        std::string sentence = trimmedWhitespace(utf8String(unicode.tempSubStringBetween(start, end)));
        if (!sentence.empty()) {
            result.push_back(std::move(sentence));
        }
    }
    return result;
}

bool beginsWithWhitespace(std::string_view text)
{
    const icu::UnicodeString unicode = icuString(text);
    return !unicode.isEmpty() && isWhitespace(unicode.char32At(0));
}

bool endsWithWhitespace(std::string_view text)
{
    const icu::UnicodeString unicode = icuString(text);
    return !unicode.isEmpty() && isWhitespace(unicode.char32At(unicode.length() - 1));
}

bool beginsWithPunctuation(std::string_view text)
{
    const icu::UnicodeString unicode = icuString(text);
    return !unicode.isEmpty() && isPunctuation(unicode.char32At(0));
}

bool containsWhitespace(std::string_view text)
{
    const icu::UnicodeString unicode = icuString(text);
    for (int32_t index = 0; index < unicode.length(); index = unicode.moveIndex32(index, 1)) {
        if (isWhitespace(unicode.char32At(index))) {
            return true;
        }
    }
    return false;
}

std::string joined(std::string_view first, std::string_view second)
{
    if (first.empty()) {
        return std::string(second);
    }
    if (second.empty()) {
        return std::string(first);
    }
    if (endsWithWhitespace(first) || beginsWithWhitespace(second) || beginsWithPunctuation(second)) {
        return std::string(first) + std::string(second);
    }
    return std::string(first) + " " + std::string(second);
}

}  // namespace tandrel::TranscriptText
