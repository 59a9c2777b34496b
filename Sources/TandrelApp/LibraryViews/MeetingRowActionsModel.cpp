#include "TandrelApp/LibraryViews/MeetingRowActionsModel.hpp"

#include <algorithm>

namespace tandrel {

MeetingRowActionsModel::MeetingRowActionsModel(const AppState& state, MeetingLibraryActions& actions, QObject* parent)
    : QObject(parent), state_(state), actions_(actions)
{
}

const MeetingRecord* MeetingRowActionsModel::listedMeeting(std::int64_t id) const
{
    const auto& meetings = state_.meetingRows();
    const auto found = std::find_if(meetings.begin(), meetings.end(), [id](const MeetingRecord& meeting) { return meeting.id == id; });
    return found == meetings.end() ? nullptr : &*found;
}

void MeetingRowActionsModel::open(qint64 meetingID) { actions_.showMeetingDocument(meetingID); }

void MeetingRowActionsModel::moveToFolder(qint64 meetingID, qint64 folderID)
{
    actions_.moveMeeting(meetingID, folderID < 0 ? std::nullopt : std::optional<std::int64_t>(folderID));
}

void MeetingRowActionsModel::createFolderAndMove(qint64 meetingID, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) {
        actions_.createFolderAndMoveMeeting(trimmed.toStdString(), meetingID);
    }
}

QString MeetingRowActionsModel::deleteConfirmationTitle(qint64 meetingID) const
{
    const MeetingRecord* meeting = listedMeeting(meetingID);
    return QStringLiteral("Delete \u201C") + (meeting ? QString::fromStdString(meeting->title) : QString()) +
           QStringLiteral("\u201D?");
}

void MeetingRowActionsModel::deleteMeeting(qint64 meetingID)
{
    const MeetingRecord* meeting = listedMeeting(meetingID);
    if (meeting != nullptr && actions_.canDeleteMeeting(*meeting)) {
        actions_.deleteMeeting(meetingID);
    }
}

void MeetingRowActionsModel::revealRecording(qint64 meetingID)
{
    const MeetingRecord* meeting = listedMeeting(meetingID);
    if (meeting != nullptr && meeting->savedRecordingPath) {
        actions_.revealRecording(*meeting->savedRecordingPath);
    }
}

}  // namespace tandrel
