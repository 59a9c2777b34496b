#include "TandrelApp/LibraryViews/SearchTextMatching.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tandrel {

namespace {

// The text folded code point by code point, with the UTF-16 position in the original text at
// which each folded unit's code point starts (and one past the end).
struct FoldedSearchText {
    std::u16string units;
    std::vector<qsizetype> origins;
};

FoldedSearchText foldForSearch(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    FoldedSearchText folded;
    qsizetype position = 0;
    while (position < text.size()) {
        const char32_t codePoint = text.at(position).isHighSurrogate() && position + 1 < text.size()
                                       ? QChar::surrogateToUcs4(text.at(position), text.at(position + 1))
                                       : text.at(position).unicode();
        const qsizetype width = codePoint > 0xFFFF ? 2 : 1;
        icu::UnicodeString decomposed;
        if (U_SUCCESS(status)) {
            UErrorCode step = U_ZERO_ERROR;
            decomposed = decomposition->normalize(icu::UnicodeString(static_cast<UChar32>(codePoint)), step);
            if (U_FAILURE(step)) {
                decomposed = icu::UnicodeString(static_cast<UChar32>(codePoint));
            }
        } else {
            decomposed = icu::UnicodeString(static_cast<UChar32>(codePoint));
        }
        decomposed.foldCase(U_FOLD_CASE_DEFAULT);
        for (int32_t unit = 0; unit < decomposed.length();) {
            const UChar32 part = decomposed.char32At(unit);
            const int32_t partWidth = U16_LENGTH(part);
            if (u_charType(part) != U_NON_SPACING_MARK) {
                for (int32_t k = 0; k < partWidth; ++k) {
                    folded.units.push_back(static_cast<char16_t>(decomposed.charAt(unit + k)));
                    folded.origins.push_back(position);
                }
            }
            unit += partWidth;
        }
        position += width;
    }
    folded.origins.push_back(text.size());
    return folded;
}

}  // namespace

std::vector<std::pair<qsizetype, qsizetype>> foldedMatchRanges(const QString& text, const QString& query)
{
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    const FoldedSearchText needle = foldForSearch(query.trimmed());
    if (needle.units.empty()) {
        return ranges;
    }
    const FoldedSearchText haystack = foldForSearch(text);
    std::size_t from = 0;
    while (true) {
        const std::size_t found = haystack.units.find(needle.units, from);
        if (found == std::u16string::npos) {
            return ranges;
        }
        const std::size_t end = found + needle.units.size();
        // A match that ends inside one code point's folding takes that code point whole.
        std::size_t next = end;
        while (next < haystack.units.size() && haystack.origins[next] == haystack.origins[end - 1]) {
            ++next;
        }
        ranges.emplace_back(haystack.origins[found], haystack.origins[next]);
        from = next;
    }
}

QString highlightedMatchesHTML(const QString& text, const QString& query, const QString& accent)
{
    QString html;
    qsizetype cursor = 0;
    for (const auto& [start, end] : foldedMatchRanges(text, query)) {
        html += text.mid(cursor, start - cursor).toHtmlEscaped();
        html += QStringLiteral("<font color=\"") + accent + QStringLiteral("\">") + text.mid(start, end - start).toHtmlEscaped() +
                QStringLiteral("</font>");
        cursor = end;
    }
    html += text.mid(cursor).toHtmlEscaped();
    return html;
}

}  // namespace tandrel
