#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/MeetingCellMetaRow.hpp"
#include "TandrelApp/LibraryViews/MeetingLibraryActions.hpp"
#include "TandrelApp/LibraryViews/MeetingsViewLayoutState.hpp"
#include "TandrelApp/LibraryViews/RangedRowListModel.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// One meeting of the library's sidebar, with the day it is listed under.
struct MeetingLibrarySidebarRow {
    std::int64_t meetingID = 0;
    QString title;
    QString sectionID;     // the day's id, or "earlier" for meetings whose start does not parse
    QString sectionTitle;  // "Today", "Yesterday", the day, or "Earlier"
    MeetingCellMetaRow meta;
    bool selected = false;
    bool canDelete = false;
    std::optional<std::string> savedRecordingPath;
    std::optional<std::int64_t> folderID;

    bool sameRecord(const MeetingLibrarySidebarRow& other) const { return meetingID == other.meetingID; }
    bool operator==(const MeetingLibrarySidebarRow&) const = default;
};

// The library sidebar: the visible meetings by day under the chosen date filter and sort, the
// effective selection (the selected meeting, else the first visible one), and the rows' actions.
// It keeps the open meeting visible: a filter that hides it opens the first visible meeting, and
// coming on screen with the open meeting hidden resets the filter. Meetings whose start does not
// parse are listed last under "Earlier". Main thread only.
class MeetingLibrarySidebarModel final : public RangedRowListModel<MeetingLibrarySidebarRow> {
    Q_OBJECT
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)
    Q_PROPERTY(QStringList availableFilters READ availableFilters NOTIFY availableFiltersChanged)
    Q_PROPERTY(bool hidesSidebar READ hidesSidebar NOTIFY hidesSidebarChanged)

public:
    enum Role {
        meetingIDRole = Qt::UserRole + 1,
        titleRole,
        sectionIDRole,
        sectionTitleRole,
        timeLabelRole,
        durationLabelRole,
        typeLabelRole,
        participantCountRole,
        showsRecordingRole,
        metaSpokenRole,
        selectedRole,
        canDeleteRole,
        hasRecordingFileRole,
        folderIDRole,
    };

    MeetingLibrarySidebarModel(AppState& state, MeetingsViewLayoutState& layout, MeetingLibraryActions& actions,
                               DateClock now = currentSystemDate,
                               std::function<MeetingLibraryCalendar()> calendar = MeetingLibraryCalendar::current,
                               QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // No meeting is visible under the filter (the placeholder shows).
    bool isEmpty() const { return visibleMeetingIDs_.empty(); }
    // The open meeting is being recorded: the workspace shows its screen alone.
    bool hidesSidebar() const { return hidesSidebar_; }
    // The title of a listed day, for the list's section headers.
    Q_INVOKABLE QString sectionTitle(const QString& sectionID) const;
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
    // Row actions; `folderID` below 0 moves out of every folder.
    Q_INVOKABLE void open(qint64 meetingID);
    Q_INVOKABLE void moveToFolder(qint64 meetingID, qint64 folderID);
    // Trims the name; a blank one creates nothing.
    Q_INVOKABLE void createFolderAndMove(qint64 meetingID, const QString& name);
    // 'Delete “Title”?', asked before anything is deleted.
    Q_INVOKABLE QString deleteConfirmationTitle(qint64 meetingID) const;
    Q_INVOKABLE void deleteMeeting(qint64 meetingID);
    Q_INVOKABLE void revealRecording(qint64 meetingID);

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
    std::vector<std::int64_t> visibleMeetingIDs_;  // in display order, including undated ones
    std::vector<MeetingBrowserFilter> availableFilters_{MeetingBrowserFilter::all};
    bool hidesSidebar_ = false;
};

}  // namespace tandrel
