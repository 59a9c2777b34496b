#include "TandrelApp/LibraryViews/MeetingRowListModel.hpp"

#include <algorithm>

namespace tandrel {

namespace {

bool meetingListPathIsBlank(const std::optional<std::string>& path)
{
    return !path || path->find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

}  // namespace

MeetingListRow MeetingListRow::make(const MeetingRecord& meeting, const AppState& state, const QString& sectionID,
                                    const QString& sectionTitle, const MeetingLibraryCalendar& calendar)
{
    const auto labels = state.meetingParticipantLabelsByID().find(meeting.id);
    MeetingListRow row;
    row.meetingID = meeting.id;
    row.title = QString::fromStdString(meeting.title);
    row.sectionID = sectionID;
    row.sectionTitle = sectionTitle;
    row.meta = MeetingCellMetaRow::make(
        {meeting.startTime, meeting.durationSeconds, meeting.selectedTemplateName,
         labels == state.meetingParticipantLabelsByID().end() ? 0 : labels->second.size(),
         meeting.status == MeetingStatus::recording || !meetingListPathIsBlank(meeting.savedRecordingPath), std::nullopt},
        calendar);
    row.hasRecordingFile = meeting.savedRecordingPath.has_value();
    row.folderID = meeting.folderID;
    return row;
}

QVariant MeetingRowListModel::data(const QModelIndex& index, int role) const
{
    const MeetingListRow* row = rowAt(index);
    if (row == nullptr) {
        return {};
    }
    const auto optionalText = [](const std::optional<std::string>& text) {
        return text ? QString::fromStdString(*text) : QString();
    };
    switch (role) {
        case meetingIDRole: return QVariant::fromValue<qint64>(row->meetingID);
        case Qt::DisplayRole:
        case titleRole: return row->title;
        case sectionIDRole: return row->sectionID;
        case sectionTitleRole: return row->sectionTitle;
        case timeLabelRole: return optionalText(row->meta.timeLabel);
        case durationLabelRole: return QString::fromStdString(row->meta.durationLabel);
        case typeLabelRole: return optionalText(row->meta.typeLabel);
        case participantCountRole: return row->meta.participantCount;
        case showsRecordingRole: return row->meta.showsRecording;
        case metaSpokenRole: return QString::fromStdString(row->meta.spokenText());
        case selectedRole: return row->selected;
        case canDeleteRole: return row->canDelete;
        case hasRecordingFileRole: return row->hasRecordingFile;
        case folderIDRole: return QVariant::fromValue<qint64>(row->folderID.value_or(-1));
        default: return {};
    }
}

QHash<int, QByteArray> MeetingRowListModel::roleNames() const
{
    return {{meetingIDRole, "meetingID"},
            {titleRole, "title"},
            {sectionIDRole, "sectionID"},
            {sectionTitleRole, "sectionTitle"},
            {timeLabelRole, "timeLabel"},
            {durationLabelRole, "durationLabel"},
            {typeLabelRole, "typeLabel"},
            {participantCountRole, "participantCount"},
            {showsRecordingRole, "showsRecording"},
            {metaSpokenRole, "metaSpoken"},
            {selectedRole, "selected"},
            {canDeleteRole, "canDelete"},
            {hasRecordingFileRole, "hasRecordingFile"},
            {folderIDRole, "folderID"}};
}

QString MeetingRowListModel::sectionTitle(const QString& sectionID) const
{
    const auto found =
        std::find_if(rows().begin(), rows().end(), [&](const MeetingListRow& row) { return row.sectionID == sectionID; });
    return found == rows().end() ? QString() : found->sectionTitle;
}

bool MeetingRowListModel::isFirstSection(const QString& sectionID) const
{
    return !rows().empty() && rows().front().sectionID == sectionID;
}

}  // namespace tandrel
