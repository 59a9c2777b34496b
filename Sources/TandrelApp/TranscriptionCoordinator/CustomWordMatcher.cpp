#include "TandrelApp/TranscriptionCoordinator/CustomWordMatcher.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>
#include <optional>

#include "TandrelCore/Foundation/ICUText.hpp"

namespace tandrel {

namespace {

// One space-separated token of the transcript: its punctuation before and after, and the word
// between them as written and as compared.
struct Token {
    icu::UnicodeString leading;
    icu::UnicodeString word;
    icu::UnicodeString trailing;
    std::u32string key;
};

std::u32string comparisonKey(const icu::UnicodeString& text)
{
    icu::UnicodeString lowered(text);
    lowered.toLower(icu::Locale::getRoot());
    std::u32string key;
    for (std::int32_t index = 0; index < lowered.length(); index = lowered.moveIndex32(index, 1)) {
        const UChar32 c = lowered.char32At(index);
        if (!u_ispunct(c)) {
            key.push_back(static_cast<char32_t>(c));
        }
    }
    return key;
}

Token tokenOf(const icu::UnicodeString& text)
{
    std::int32_t begin = 0;
    std::int32_t end = text.length();
    while (begin < end && u_ispunct(text.char32At(begin))) {
        begin = text.moveIndex32(begin, 1);
    }
    while (end > begin && u_ispunct(text.char32At(text.moveIndex32(end, -1)))) {
        end = text.moveIndex32(end, -1);
    }
    Token token;
    text.extractBetween(0, begin, token.leading);
    text.extractBetween(begin, end, token.word);
    text.extractBetween(end, text.length(), token.trailing);
    token.key = comparisonKey(token.word);
    return token;
}

std::vector<icu::UnicodeString> splitOnWhitespace(const icu::UnicodeString& text)
{
    std::vector<icu::UnicodeString> parts;
    icu::UnicodeString current;
    for (std::int32_t index = 0; index < text.length(); index = text.moveIndex32(index, 1)) {
        const UChar32 c = text.char32At(index);
        if (u_isUWhiteSpace(c)) {
            if (!current.isEmpty()) {
                parts.push_back(current);
                current.remove();
            }
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) {
        parts.push_back(current);
    }
    return parts;
}

double similarity(const std::u32string& a, const std::u32string& b)
{
    if (a.empty() && b.empty()) {
        return 1.0;
    }
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return 1.0 - static_cast<double>(previous[b.size()]) / static_cast<double>(std::max(a.size(), b.size()));
}

struct Entry {
    std::size_t wordCount;
    std::u32string key;
    icu::UnicodeString output;
    double threshold;
};

}  // namespace

std::string CustomWordMatcher::apply(std::string_view text, const std::vector<CustomWord>& customWords)
{
    std::vector<Entry> entries;
    for (const CustomWord& word : customWords) {
        const auto parts = splitOnWhitespace(icuString(word.word));
        std::u32string key;
        for (const auto& part : parts) {
            const auto partKey = comparisonKey(part);
            if (!partKey.empty()) {
                key += (key.empty() ? U"" : U" ") + partKey;
            }
        }
        if (key.empty()) {
            continue;
        }
        const auto replacement = word.replacement.value_or(word.word);
        entries.push_back({parts.size(), key, icuString(replacement).trim(), word.matchingThreshold});
    }
    const auto pieces = splitOnWhitespace(icuString(text));
    if (entries.empty() || pieces.empty()) {
        return std::string(text);
    }
    std::vector<Token> tokens;
    tokens.reserve(pieces.size());
    for (const auto& piece : pieces) {
        tokens.push_back(tokenOf(piece));
    }

    std::vector<icu::UnicodeString> output;
    bool changed = false;
    for (std::size_t index = 0; index < tokens.size();) {
        std::optional<std::size_t> matched;
        for (const Entry& entry : entries) {
            if (index + entry.wordCount > tokens.size()) {
                continue;
            }
            std::u32string key;
            for (std::size_t k = 0; k < entry.wordCount; ++k) {
                key += (k == 0 ? U"" : U" ") + tokens[index + k].key;
            }
            if (!tokens[index].key.empty() && similarity(key, entry.key) >= entry.threshold - 1e-9) {
                const std::size_t last = index + entry.wordCount - 1;
                output.push_back(icu::UnicodeString(tokens[index].leading).append(entry.output).append(tokens[last].trailing));
                matched = entry.wordCount;
                changed = true;
                break;
            }
        }
        if (matched) {
            index += *matched;
        } else {
            output.push_back(pieces[index]);
            ++index;
        }
    }
    if (!changed) {
        return std::string(text);
    }
    icu::UnicodeString joined;
    for (std::size_t index = 0; index < output.size(); ++index) {
        if (index > 0) {
            joined.append(u' ');
        }
        joined.append(output[index]);
    }
    return utf8String(joined);
}

}  // namespace tandrel
