#include "TandrelApp/Calendar/MeetingCalendarContextPersistence.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextLimits.hpp"

namespace tandrel::MeetingCalendarContextPersistence {

std::optional<std::string> boundedText(const std::optional<std::string>& text, std::size_t maximumUTF8Bytes)
{
    if (!text || maximumUTF8Bytes == 0) {
        return std::nullopt;
    }
    std::string withoutNul = *text;
    withoutNul.erase(std::remove(withoutNul.begin(), withoutNul.end(), '\0'), withoutNul.end());
    std::string trimmed = trimmedWhitespace(withoutNul);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    if (trimmed.size() <= maximumUTF8Bytes) {
        return trimmed;
    }
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(trimmed);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    characters->setText(unicode);
    std::string prefix;
    int32_t previous = 0;
    for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; previous = end, end = characters->next()) {
        std::string character;
        unicode.tempSubString(previous, end - previous).toUTF8String(character);
        if (prefix.size() + character.size() > maximumUTF8Bytes) {
            break;
        }
        prefix += character;
    }
    return prefix.empty() ? std::nullopt : std::optional<std::string>(std::move(prefix));
}

std::optional<URL> boundedURL(const std::optional<std::string>& url)
{
    const std::optional<std::string> text = boundedText(url, MeetingCalendarContextLimits::maximumMeetingURLUTF8Bytes);
    if (!text) {
        return std::nullopt;
    }
    std::optional<URL> parsed = URL::fromString(*text);
    if (!parsed || !parsed->scheme() || parsed->scheme()->empty() ||
        parsed->absoluteString().size() > MeetingCalendarContextLimits::maximumMeetingURLUTF8Bytes) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<std::string> boundedColorHex(const std::optional<std::string>& color)
{
    const std::optional<std::string> text = boundedText(color, MeetingCalendarContextLimits::calendarColorHexUTF8Bytes);
    if (!text || text->size() != 6 || !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    return asciiLowercased(*text);
}

}  // namespace tandrel::MeetingCalendarContextPersistence
