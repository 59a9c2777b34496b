#include "TandrelApp/LibraryViews/SearchResultsModel.hpp"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

#include "TandrelApp/LibraryViews/ScheduledMeetingPreviewModel.hpp"
#include "TandrelApp/LibraryViews/SearchTextMatching.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {

namespace {

constexpr qsizetype searchSnippetContext = 60;

// One line around the first match: line breaks and runs of white space become one space.
QString searchSnippet(const QString& text, const QString& query)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QString compact = QString(text).replace(whitespace, QStringLiteral(" ")).trimmed();
    const auto ranges = foldedMatchRanges(compact, query);
    if (ranges.empty()) {
        return compact.left(2 * searchSnippetContext);
    }
    const qsizetype start = std::max<qsizetype>(0, ranges.front().first - searchSnippetContext);
    const qsizetype end = std::min<qsizetype>(compact.size(), ranges.front().second + searchSnippetContext);
    return (start > 0 ? QStringLiteral("…") : QString()) + compact.mid(start, end - start) +
           (end < compact.size() ? QStringLiteral("…") : QString());
}

// The text among `candidates` in which the query occurs first; none when it occurs in none.
QString firstMatchingText(const std::vector<QString>& candidates, const QString& query)
{
    for (const QString& text : candidates) {
        if (!foldedMatchRanges(text, query).empty()) {
            return text;
        }
    }
    return {};
}

}  // namespace

QString searchResultTimeText(const std::string& stored, Date now)
{
    const std::optional<Date> made = parseISO8601AllowingFraction(stored);
    if (!made) {
        return QString::fromStdString(stored);
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(secondsSince1970(*made) * 1000.0));
    return QString::fromStdString(scheduledMeetingDayWord(*made, now)) + QStringLiteral(", ") +
           local.toString(QStringLiteral("HH:mm"));
}

SearchResultsModel::SearchResultsModel(AppState& state, DashboardActions& actions, std::function<QString()> accent,
                                       DateClock now, QObject* parent)
    : RangedRowListModel(parent), state_(state), actions_(actions), accent_(std::move(accent)), now_(std::move(now))
{
    for (const auto signal : {&AppState::searchQueryChanged, &AppState::searchResultMeetingsChanged,
                              &AppState::searchResultDictationsChanged, &AppState::searchHighlightIndexChanged}) {
        connect(&state_, signal, this, &SearchResultsModel::refresh);
    }
    connect(&state_, &AppState::searchQueryChanged, this, &SearchResultsModel::emptyTextChanged);
    refresh();
}

std::vector<SearchResultRow> SearchResultsModel::currentRows() const
{
    const QString query = QString::fromStdString(state_.searchQuery());
    const QString accent = accent_ ? accent_() : QStringLiteral("#377AFF");
    const std::optional<std::int64_t> highlight = state_.searchHighlightIndex();
    const Date now = now_ ? now_() : currentSystemDate();
    std::vector<SearchResultRow> rows;
    for (const MeetingRecord& meeting : state_.searchResultMeetings()) {
        SearchResultRow row;
        row.kind = SearchResultRow::Kind::meeting;
        row.recordID = meeting.id;
        row.title = QString::fromStdString(meeting.title);
        row.titleHTML = highlightedMatchesHTML(row.title, query, accent);
        const QString source = firstMatchingText(
            {QString::fromStdString(meeting.formattedNotes), QString::fromStdString(meeting.manualNotes),
             QString::fromStdString(meeting.cleanedTranscript.value_or(meeting.rawTranscript))},
            query);
        if (!source.isEmpty()) {
            row.snippetHTML = highlightedMatchesHTML(searchSnippet(source, query), query, accent);
        }
        row.metadata = searchResultTimeText(meeting.startTime, now);
        row.highlighted = highlight == static_cast<std::int64_t>(rows.size());
        rows.push_back(std::move(row));
    }
    for (const DictationRecord& dictation : state_.searchResultDictations()) {
        SearchResultRow row;
        row.kind = SearchResultRow::Kind::dictation;
        row.recordID = dictation.id;
        row.title = dictation.source == "voice_note" ? QStringLiteral("Voice Note") : QStringLiteral("Dictation");
        row.titleHTML = highlightedMatchesHTML(row.title, query, accent);
        row.copiedText = QString::fromStdString(dictation.rawText);
        row.snippetHTML = highlightedMatchesHTML(searchSnippet(row.copiedText, query), query, accent);
        row.metadata = searchResultTimeText(dictation.timestamp, now);
        row.highlighted = highlight == static_cast<std::int64_t>(rows.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

void SearchResultsModel::refresh()
{
    const int previousHighlight = highlightedRow();
    replaceRows(currentRows());
    if (highlightedRow() != previousHighlight) {
        Q_EMIT highlightedRowChanged();
    }
    Q_EMIT emptyTextChanged();
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    const SearchResultRow* found = rowAt(index);
    if (found == nullptr) {
        return {};
    }
    const SearchResultRow& row = *found;
    const bool meeting = row.kind == SearchResultRow::Kind::meeting;
    switch (role) {
        case kindRole: return meeting ? QStringLiteral("meeting") : QStringLiteral("dictation");
        case identifierRole:
            return (meeting ? QStringLiteral("search.meeting.") : QStringLiteral("search.dictation.")) +
                   QString::number(row.recordID);
        case Qt::DisplayRole:
        case titleRole: return row.title;
        case titleHTMLRole: return row.titleHTML;
        case snippetHTMLRole: return row.snippetHTML;
        case metadataRole: return row.metadata;
        case hintRole: return meeting ? QStringLiteral("Opens meeting") : QStringLiteral("Copies dictation");
        case highlightedRole: return row.highlighted;
        default: return {};
    }
}

QHash<int, QByteArray> SearchResultsModel::roleNames() const
{
    return {{kindRole, "kind"},       {identifierRole, "identifier"}, {titleRole, "title"},
            {titleHTMLRole, "titleHTML"}, {snippetHTMLRole, "snippetHTML"}, {metadataRole, "metadata"},
            {hintRole, "hint"},       {highlightedRole, "highlighted"}};
}

QString SearchResultsModel::emptyText() const
{
    if (!rows().empty() || state_.searchQuery().empty()) {
        return {};
    }
    return QStringLiteral("No results for \u201C") + QString::fromStdString(state_.searchQuery()) + QStringLiteral("\u201D");
}

int SearchResultsModel::highlightedRow() const
{
    const auto found = std::find_if(rows().begin(), rows().end(), [](const SearchResultRow& row) { return row.highlighted; });
    return found == rows().end() ? -1 : static_cast<int>(found - rows().begin());
}

void SearchResultsModel::open(int row)
{
    if (row < 0 || row >= static_cast<int>(rows().size())) {
        return;
    }
    const SearchResultRow& result = rows()[static_cast<std::size_t>(row)];
    if (result.kind == SearchResultRow::Kind::meeting) {
        actions_.showMeetingDocument(result.recordID);
    } else {
        actions_.copyText(result.copiedText.toStdString());
    }
}

}  // namespace tandrel
