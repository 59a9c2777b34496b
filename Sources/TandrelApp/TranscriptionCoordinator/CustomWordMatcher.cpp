#include "TandrelApp/TranscriptionCoordinator/CustomWordMatcher.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

#include "TandrelCore/Foundation/ICUGraphemes.hpp"
#include "TandrelCore/Foundation/ICUText.hpp"

namespace tandrel {

namespace {

// A text as its user-perceived characters, lower-cased and composed so that canonically
// equivalent spellings compare equal.
using Characters = std::vector<icu::UnicodeString>;

struct TokenParts {
    icu::UnicodeString prefix;
    icu::UnicodeString core;
    icu::UnicodeString suffix;
};

struct Entry {
    std::string replacement;
    double matchingThreshold;
    std::vector<Characters> tokens;
    icu::UnicodeString normalizedPhrase;
};

const icu::UnicodeSet& boundaryPunctuation()
{
    static const icu::UnicodeSet set = [] {
        icu::UnicodeSet characters;
        for (const char16_t c : u".,!?;:\"'()[]{}") {
            if (c != u'\0') {
                characters.add(c);
            }
        }
        characters.freeze();
        return characters;
    }();
    return set;
}

bool isBoundaryPunctuation(const icu::UnicodeString& character)
{
    return !character.isEmpty() && boundaryPunctuation().containsAll(character);
}

std::optional<TokenParts> tokenParts(const icu::UnicodeString& token)
{
    const std::vector<std::int32_t> ends = graphemeEnds(token);
    auto startOf = [&](std::size_t index) { return index == 0 ? 0 : ends[index - 1]; };
    auto character = [&](std::size_t index) {
        return token.tempSubStringBetween(startOf(index), ends[index]);
    };
    std::size_t front = 0;
    while (front < ends.size() && isBoundaryPunctuation(character(front))) {
        ++front;
    }
    std::size_t back = ends.size();
    while (back > front && isBoundaryPunctuation(character(back - 1))) {
        --back;
    }
    if (back == front) {
        return std::nullopt;
    }
    TokenParts parts;
    token.extractBetween(0, startOf(front), parts.prefix);
    token.extractBetween(startOf(front), startOf(back), parts.core);
    token.extractBetween(startOf(back), token.length(), parts.suffix);
    return parts;
}

icu::UnicodeString comparable(const icu::UnicodeString& core)
{
    icu::UnicodeString lowered(core);
    lowered.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) {
        return lowered;
    }
    icu::UnicodeString composed = nfc->normalize(lowered, status);
    return U_FAILURE(status) ? lowered : composed;
}

bool preservesPhraseBoundaryPunctuation(const std::vector<TokenParts>& parts)
{
    if (parts.size() < 2) {
        return true;
    }
    if (!parts.front().suffix.isEmpty()) {
        return false;
    }
    for (std::size_t index = 1; index < parts.size(); ++index) {
        if (!parts[index].prefix.isEmpty()) {
            return false;
        }
        if (index + 1 < parts.size() && !parts[index].suffix.isEmpty()) {
            return false;
        }
    }
    return true;
}

double jaroSimilarity(const Characters& a, const Characters& b)
{
    if (a.empty()) {
        return b.empty() ? 1.0 : 0.0;
    }
    if (b.empty()) {
        return 0.0;
    }
    if (a == b) {
        return 1.0;
    }
    if (std::max(a.size(), b.size()) <= 1) {
        return 0.0;
    }
    const auto window = static_cast<std::ptrdiff_t>(std::max(a.size(), b.size()) / 2) - 1;
    std::vector<bool> pairedA(a.size(), false);
    std::vector<bool> pairedB(b.size(), false);
    std::size_t matches = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(i) - window);
        const std::ptrdiff_t to = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(i) + window,
                                                           static_cast<std::ptrdiff_t>(b.size()) - 1);
        for (std::ptrdiff_t j = from; j <= to; ++j) {
            if (!pairedB[static_cast<std::size_t>(j)] && a[i] == b[static_cast<std::size_t>(j)]) {
                pairedA[i] = true;
                pairedB[static_cast<std::size_t>(j)] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0) {
        return 0.0;
    }
    std::size_t transpositions = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!pairedA[i]) {
            continue;
        }
        while (!pairedB[j]) {
            ++j;
        }
        if (a[i] != b[j]) {
            ++transpositions;
        }
        ++j;
    }
    const double m = static_cast<double>(matches);
    const double t = static_cast<double>(transpositions);
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t / 2.0) / m) / 3.0;
}

double tokenScore(const Characters& core, const Characters& entryToken)
{
    const double jaro = jaroSimilarity(core, entryToken);
    if (jaro <= 0.0) {
        return 0.0;
    }
    const std::size_t limit = std::min<std::size_t>({4, core.size(), entryToken.size()});
    std::size_t common = 0;
    while (common < limit && core[common] == entryToken[common]) {
        ++common;
    }
    return jaro + (1.0 - jaro) * 0.1 * static_cast<double>(common);
}

using EntryGroups = std::map<std::size_t, std::vector<const Entry*>>;

std::optional<std::pair<icu::UnicodeString, std::size_t>> bestMatch(const std::vector<icu::UnicodeString>& tokens,
                                                                    std::size_t start,
                                                                    const std::vector<std::size_t>& tokenCounts,
                                                                    const EntryGroups& entriesByTokenCount)
{
    for (const std::size_t count : tokenCounts) {
        const auto group = entriesByTokenCount.find(count);
        if (count == 0 || start + count > tokens.size() || group == entriesByTokenCount.end()) {
            continue;
        }
        std::vector<TokenParts> parts;
        for (std::size_t index = start; index < start + count; ++index) {
            if (auto split = tokenParts(tokens[index])) {
                parts.push_back(std::move(*split));
            }
        }
        if (parts.size() != count || !preservesPhraseBoundaryPunctuation(parts)) {
            continue;
        }
        std::vector<Characters> cores;
        icu::UnicodeString phrase;
        for (const TokenParts& part : parts) {
            const icu::UnicodeString core = comparable(part.core);
            if (!phrase.isEmpty()) {
                phrase.append(u' ');
            }
            phrase.append(core);
            cores.push_back(graphemeClusters(core));
        }

        const Entry* winner = nullptr;
        for (const Entry* entry : group->second) {
            if (entry->normalizedPhrase == phrase) {
                winner = entry;
                break;
            }
        }
        if (winner == nullptr) {
            double bestScore = 0.0;
            for (const Entry* entry : group->second) {
                double total = 0.0;
                bool qualifies = true;
                for (std::size_t index = 0; index < count && qualifies; ++index) {
                    const double score = tokenScore(cores[index], entry->tokens[index]);
                    qualifies = score >= entry->matchingThreshold;
                    total += score;
                }
                const double score = total / static_cast<double>(count);
                if (qualifies && score > bestScore) {
                    bestScore = score;
                    winner = entry;
                }
            }
        }
        if (winner != nullptr) {
            icu::UnicodeString text(parts.front().prefix);
            text.append(icuString(winner->replacement)).append(parts.back().suffix);
            return std::make_pair(text, count);
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> splitAtSpaces(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t space = text.find(' '); space != std::string_view::npos; space = text.find(' ', start)) {
        pieces.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

std::string CustomWordMatcher::apply(std::string_view text, const std::vector<CustomWord>& customWords)
{
    if (text.empty() || customWords.empty()) {
        return std::string(text);
    }
    std::vector<Entry> entries;
    entries.reserve(customWords.size());
    for (const CustomWord& word : customWords) {
        Entry entry{word.replacement.value_or(word.word), word.matchingThreshold, {}, {}};
        for (const std::string_view piece : splitAtSpaces(word.word)) {
            if (const auto parts = tokenParts(icuString(piece))) {
                const icu::UnicodeString core = comparable(parts->core);
                if (!entry.normalizedPhrase.isEmpty()) {
                    entry.normalizedPhrase.append(u' ');
                }
                entry.normalizedPhrase.append(core);
                entry.tokens.push_back(graphemeClusters(core));
            }
        }
        if (!entry.tokens.empty()) {
            entries.push_back(std::move(entry));
        }
    }
    if (entries.empty()) {
        return std::string(text);
    }
    EntryGroups entriesByTokenCount;
    for (const Entry& entry : entries) {
        entriesByTokenCount[entry.tokens.size()].push_back(&entry);
    }
    std::vector<std::size_t> tokenCounts;
    for (const auto& [count, group] : entriesByTokenCount) {
        tokenCounts.push_back(count);
    }
    std::sort(tokenCounts.rbegin(), tokenCounts.rend());

    const std::vector<std::string_view> pieces = splitAtSpaces(text);
    std::vector<icu::UnicodeString> tokens;
    tokens.reserve(pieces.size());
    for (const std::string_view piece : pieces) {
        tokens.push_back(icuString(piece));
    }
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < tokens.size();) {
        if (index > 0) {
            result.push_back(' ');
        }
        if (const auto match = bestMatch(tokens, index, tokenCounts, entriesByTokenCount)) {
            result += utf8String(match->first);
            index += match->second;
        } else {
            result.append(pieces[index]);
            ++index;
        }
    }
    return result;
}

}  // namespace tandrel
