#include "TandrelApp/Transcription/FillerWordFilter.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <array>
#include <memory>
#include <unordered_set>
#include <vector>

#include "TandrelCore/Foundation/ICUText.hpp"

namespace tandrel {

namespace {

constexpr std::array<std::string_view, 4> phrases{"you know,", "i mean,", "sort of", "kind of"};

const std::unordered_set<std::string>& fillers()
{
    static const std::unordered_set<std::string> set{"uh", "um", "uh,", "um,", "uhh", "umm", "er", "err",
                                                     "ah", "ahh", "hmm", "hm", "mm", "mmm", "like,"};
    return set;
}

// Removes every occurrence of `phrase`, ignoring case, restarting from the front after each.
void removePhrase(icu::UnicodeString& text, const icu::UnicodeString& phrase)
{
    const int32_t length = phrase.length();
    bool removed = true;
    while (removed) {
        removed = false;
        for (int32_t start = 0; start + length <= text.length(); ++start) {
            if (text.caseCompare(start, length, phrase, U_FOLD_CASE_DEFAULT) == 0) {
                text.remove(start, length);
                removed = true;
                break;
            }
        }
    }
}

std::string lowercased(std::string_view token)
{
    icu::UnicodeString text = icuString(token);
    text.toLower(icu::Locale::getRoot());
    return utf8String(text);
}

// Upper-cases the first character (a grapheme, which may grow) when it is a lower-case letter:
// one that upper-casing changes and lower-casing leaves alone.
std::string capitalizedFirstCharacter(const std::string& text)
{
    icu::UnicodeString unicode = icuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return text;
    }
    characters->setText(unicode);
    const int32_t end = characters->following(0);
    if (end == icu::BreakIterator::DONE) {
        return text;
    }
    const icu::UnicodeString first = unicode.tempSubStringBetween(0, end);
    icu::UnicodeString upper = first;
    upper.toUpper(icu::Locale::getRoot());
    icu::UnicodeString lower = first;
    lower.toLower(icu::Locale::getRoot());
    if (upper == first || lower != first) {
        return text;
    }
    unicode.replace(0, end, upper);
    return utf8String(unicode);
}

}  // namespace

std::string FillerWordFilter::apply(std::string_view input)
{
    if (input.empty()) {
        return std::string(input);
    }
    icu::UnicodeString unicode = icuString(input);
    for (const std::string_view phrase : phrases) {
        removePhrase(unicode, icuString(phrase));
    }
    const std::string text = utf8String(unicode);

    std::string joined;
    bool firstToken = true;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        const std::string_view token = std::string_view(text).substr(start, space == std::string::npos ? std::string::npos : space - start);
        if (!fillers().contains(lowercased(token))) {
            if (!firstToken) {
                joined += ' ';
            }
            joined += token;
            firstToken = false;
        }
        if (space == std::string::npos) {
            break;
        }
        start = space + 1;
    }

    std::size_t doubled;
    while ((doubled = joined.find("  ")) != std::string::npos) {
        std::string collapsed;
        for (std::size_t i = 0; i < joined.size(); ++i) {
            if (joined.compare(i, 2, "  ") == 0) {
                collapsed += ' ';
                ++i;
            } else {
                collapsed += joined[i];
            }
        }
        joined = std::move(collapsed);
    }

    const std::size_t first = joined.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = joined.find_last_not_of(" \t");
    return capitalizedFirstCharacter(joined.substr(first, last - first + 1));
}

}  // namespace tandrel
