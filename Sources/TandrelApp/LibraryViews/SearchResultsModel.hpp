#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/DashboardActions.hpp"
#include "TandrelApp/LibraryViews/RangedRowListModel.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// When a result was made, as its row shows it: "Today, 09:15", "Yesterday, 18:02" or
// "Tuesday, March 3, 09:15" in local time; `stored` itself when it is not an ISO 8601 time.
QString searchResultTimeText(const std::string& stored, Date now);

// One row of the search results: the meetings come first, then the dictations.
struct SearchResultRow {
    enum class Kind { meeting, dictation };
    Kind kind = Kind::meeting;
    std::int64_t recordID = 0;
    QString title;        // plain; also the accessible name
    QString titleHTML;    // the matches coloured
    QString snippetHTML;  // empty when there is none
    QString metadata;
    QString copiedText;  // a dictation's raw text, exactly as stored
    bool highlighted = false;

    bool sameRecord(const SearchResultRow& other) const { return kind == other.kind && recordID == other.recordID; }
    bool operator==(const SearchResultRow&) const = default;
};

// The rows of the last search as the state publishes it, changed by ranges: the rows both lists
// share at the start and at the end stay, the rest are removed and inserted. Main thread only.
class SearchResultsModel final : public RangedRowListModel<SearchResultRow> {
    Q_OBJECT
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
    Q_PROPERTY(int highlightedRow READ highlightedRow NOTIFY highlightedRowChanged)

public:
    enum Role {
        kindRole = Qt::UserRole + 1,
        identifierRole,
        titleRole,
        titleHTMLRole,
        snippetHTMLRole,
        metadataRole,
        hintRole,
        highlightedRole,
    };

    // `accent` gives the colour of the matches ("#RRGGBB"); `now` the time the rows' times are
    // told against.
    SearchResultsModel(AppState& state, DashboardActions& actions, std::function<QString()> accent,
                       DateClock now = currentSystemDate, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // "No results for “query”" while a query finds nothing; else empty.
    QString emptyText() const;
    // The keyboard highlight's row; -1 without one.
    int highlightedRow() const;

    // A click: a meeting opens, a dictation's text goes to the clipboard.
    Q_INVOKABLE void open(int row);
    // Rebuilds the rows' texts, e.g. after the accent changed.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void emptyTextChanged();
    void highlightedRowChanged();

private:
    std::vector<SearchResultRow> currentRows() const;

    AppState& state_;
    DashboardActions& actions_;
    std::function<QString()> accent_;
    DateClock now_;
};

}  // namespace tandrel
