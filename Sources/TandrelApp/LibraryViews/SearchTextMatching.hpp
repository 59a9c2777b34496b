#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace tandrel {

// Where `query` occurs in `text` without regard to case and diacritics and without locale rules
// ("resume" finds "Résumé"): each occurrence as [start, end) in UTF-16 positions of `text`
// itself, in order, not overlapping. The query is trimmed first; an empty one finds nothing.
std::vector<std::pair<qsizetype, qsizetype>> foldedMatchRanges(const QString& text, const QString& query);

// `text` as rich text with every occurrence of `query` coloured `accent` ("#RRGGBB").
QString highlightedMatchesHTML(const QString& text, const QString& query, const QString& accent);

}  // namespace tandrel
