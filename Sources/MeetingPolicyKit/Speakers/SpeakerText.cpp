#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"

#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::SpeakerText {

namespace {

icu::UnicodeString unicode(std::string_view text) { return icuString(text); }

std::string utf8(const icu::UnicodeString& text) { return utf8String(text); }

const uint8_t* asBytes(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

bool isHorizontalWhitespace(char32_t codePoint) {
    return codePoint == '\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || instance == nullptr) {
        throw std::runtime_error("the Unicode normalisation data is not available");
    }
    return *instance;
}

}  // namespace

std::string trimmed(std::string_view text) { return trimmedWhitespace(text); }

std::string trimmedHorizontalWhitespace(std::string_view text) { return trimmedBy(text, isHorizontalWhitespace); }

std::string lowercased(std::string_view text) { return utf8(unicode(text).toLower(icu::Locale::getRoot())); }

std::string canonical(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2& normalizer = nfc();
    const icu::UnicodeString source = unicode(text);
    if (normalizer.isNormalized(source, status) && U_SUCCESS(status)) {
        return utf8(source);
    }
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = normalizer.normalize(source, status);
    return U_FAILURE(status) ? utf8(source) : utf8(composed);
}

bool canonicallyEqual(std::string_view left, std::string_view right) {
    return left == right || canonical(left) == canonical(right);
}

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return canonical(utf8(unicode(canonical(left)).foldCase())) == canonical(utf8(unicode(canonical(right)).foldCase()));
}

bool canonicallyLess(std::string_view left, std::string_view right) {
    // UTF-8 byte order is Unicode scalar order.
    return canonical(left) < canonical(right);
}

std::int64_t characterCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        throw std::runtime_error("the Unicode character boundary data is not available");
    }
    characters->setText(utext.get(), status);
    std::int64_t count = 0;
    for (int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE; boundary = characters->next()) {
        ++count;
    }
    return count;
}

std::vector<std::string> wordsSplitAtWhitespace(std::string_view text) {
    std::vector<std::string> words;
    const auto length = static_cast<int32_t>(text.size());
    int32_t wordStart = 0;
    int32_t offset = 0;
    while (offset < length) {
        const int32_t codePointStart = offset;
        UChar32 codePoint;
        U8_NEXT(asBytes(text), offset, length, codePoint);
        if (codePoint >= 0 && u_isUWhiteSpace(codePoint)) {
            if (codePointStart > wordStart) {
                words.emplace_back(text.substr(static_cast<std::size_t>(wordStart),
                                               static_cast<std::size_t>(codePointStart - wordStart)));
            }
            wordStart = offset;
        }
    }
    if (length > wordStart) {
        words.emplace_back(text.substr(static_cast<std::size_t>(wordStart)));
    }
    return words;
}

std::string labelKey(std::string_view label) { return canonical(lowercased(trimmed(label))); }

std::string withLineFeeds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\r' && index + 1 < text.size() && text[index + 1] == '\n') {
            continue;
        }
        result.push_back(text[index]);
    }
    return result;
}

std::vector<std::string> splitAtLineFeeds(std::string_view text, bool keepEmpty) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !line.empty()) {
            lines.emplace_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0) {
            result.append(separator);
        }
        result.append(pieces[index]);
    }
    return result;
}

}  // namespace tandrel::SpeakerText
