#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/MeetingCellMetaRow.hpp"
#include "TandrelApp/LibraryViews/RangedRowListModel.hpp"

namespace tandrel {

// One meeting of a day-grouped meeting list, with the day it is listed under.
struct MeetingListRow {
    std::int64_t meetingID = 0;
    QString title;
    QString sectionID;     // the day's id, or the id of the undated meetings' section
    QString sectionTitle;  // "Today", "Yesterday", the day, or "Earlier"
    MeetingCellMetaRow meta;
    bool selected = false;
    bool canDelete = false;
    bool hasRecordingFile = false;  // a saved recording path is set, blank or not
    std::optional<std::int64_t> folderID;

    // The row as the lists show `meeting`: the meta line from its start, duration, template,
    // participants (from the state) and recording mark (recording now, or a saved path set).
    static MeetingListRow make(const MeetingRecord& meeting, const AppState& state, const QString& sectionID,
                               const QString& sectionTitle, const MeetingLibraryCalendar& calendar);

    bool sameRecord(const MeetingListRow& other) const { return meetingID == other.meetingID; }
    bool operator==(const MeetingListRow&) const = default;
};

// The roles every day-grouped meeting list offers its rows. Main thread only.
class MeetingRowListModel : public RangedRowListModel<MeetingListRow> {
    Q_OBJECT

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

    using RangedRowListModel::RangedRowListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The title of a listed day, for the list's section headers.
    Q_INVOKABLE QString sectionTitle(const QString& sectionID) const;
    // The day the list starts with.
    Q_INVOKABLE bool isFirstSection(const QString& sectionID) const;
};

}  // namespace tandrel
