#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/MeetingLibraryActions.hpp"
#include "TandrelApp/LibraryViews/MeetingRowListModel.hpp"
#include "TandrelApp/LibraryViews/MeetingsViewLayoutState.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// The library sidebar: the visible meetings by day under the chosen date filter and sort, and the
// effective selection (the selected meeting, else the first visible one). It keeps the open
// meeting visible: a filter that hides it opens the first visible meeting, and coming on screen
// with the open meeting hidden resets the filter. Meetings whose start does not parse are listed
// last under "Earlier" (section "earlier"). Main thread only.
class MeetingLibrarySidebarModel final : public MeetingRowListModel {
    Q_OBJECT
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)
    Q_PROPERTY(QStringList availableFilters READ availableFilters NOTIFY availableFiltersChanged)
    Q_PROPERTY(bool hidesSidebar READ hidesSidebar NOTIFY hidesSidebarChanged)

public:
    MeetingLibrarySidebarModel(AppState& state, MeetingsViewLayoutState& layout, MeetingLibraryActions& actions,
                               DateClock now = currentSystemDate,
                               std::function<MeetingLibraryCalendar()> calendar = MeetingLibraryCalendar::current,
                               QObject* parent = nullptr);

    // No meeting is visible under the filter (the placeholder shows).
    bool isEmpty() const { return visibleMeetingIDs_.empty(); }
    // The open meeting is being recorded: the workspace shows its screen alone.
    bool hidesSidebar() const { return hidesSidebar_; }
    // Raw values of the filters the date menu offers, "all" first.
    QStringList availableFilters() const;
    // The menus' item titles: "All time", ..., "Newest first", "Oldest first".
    Q_INVOKABLE QString filterTitle(const QString& raw) const;
    Q_INVOKABLE QString sortTitle(const QString& raw) const;
    // Choosing a menu item; the current value or an unknown one changes nothing.
    Q_INVOKABLE void chooseFilter(const QString& raw);
    Q_INVOKABLE void chooseSort(const QString& raw);

    // The sidebar came on screen: keeps the open meeting listed or opens a visible one.
    Q_INVOKABLE void appeared();
    // Recomputes the rows, e.g. when the day changed.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void isEmptyChanged();
    void availableFiltersChanged();
    void hidesSidebarChanged();

private:
    void selectFirstVisibleMeetingIfNeeded();
    const MeetingRecord* meetingRow(std::int64_t id) const;

    AppState& state_;
    MeetingsViewLayoutState& layout_;
    MeetingLibraryActions& actions_;
    DateClock now_;
    std::function<MeetingLibraryCalendar()> calendar_;
    std::vector<std::int64_t> visibleMeetingIDs_;  // in listed order, undated ones last
    std::vector<MeetingBrowserFilter> availableFilters_{MeetingBrowserFilter::all};
    bool hidesSidebar_ = false;
};

}  // namespace tandrel
