#pragma once

#include <QObject>
#include <QString>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/MeetingLibraryActions.hpp"

namespace tandrel {

// What a meeting row's menu does, for every list of meetings: each action names the meeting by id
// and reaches the controller only for a meeting the library lists. Main thread only.
class MeetingRowActionsModel final : public QObject {
    Q_OBJECT

public:
    MeetingRowActionsModel(const AppState& state, MeetingLibraryActions& actions, QObject* parent = nullptr);

    Q_INVOKABLE void open(qint64 meetingID);
    // `folderID` below 0 moves out of every folder.
    Q_INVOKABLE void moveToFolder(qint64 meetingID, qint64 folderID);
    // Trims the name; a blank one creates nothing.
    Q_INVOKABLE void createFolderAndMove(qint64 meetingID, const QString& name);
    // 'Delete “Title”?', asked before anything is deleted.
    Q_INVOKABLE QString deleteConfirmationTitle(qint64 meetingID) const;
    // Only a meeting the controller lets go (not the one being recorded).
    Q_INVOKABLE void deleteMeeting(qint64 meetingID);
    Q_INVOKABLE void revealRecording(qint64 meetingID);

private:
    const MeetingRecord* listedMeeting(std::int64_t id) const;

    const AppState& state_;
    MeetingLibraryActions& actions_;
};

}  // namespace tandrel
