// Moves between the views of the meetings area. The window that draws them reads the state; these
// operations only decide what it shows and which library read follows.
#include <algorithm>

#include "TandrelApp/Application/AppController.hpp"

namespace tandrel {

namespace {

const MeetingRecord* findMeeting(const std::vector<MeetingRecord>& rows, std::int64_t id)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [id](const MeetingRecord& row) { return row.id == id; });
    return found != rows.end() ? &*found : nullptr;
}

}  // namespace

void AppController::showMeetingsTab()
{
    if (appState_.selectedTab() != DashboardTab::meetings) {
        appState_.setSelectedTab(DashboardTab::meetings);
    }
}

void AppController::syncAppStateOnNextTurn(bool guarded)
{
    const std::weak_ptr<AppController*> weak = self_;
    mainExecutor_.post([weak, guarded] {
        const auto self = weak.lock();
        if (!self || !*self) {
            return;
        }
        if (guarded && !(*self)->requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
            return;
        }
        (*self)->syncAppState();
    });
}

void AppController::showMeetingsHome(std::optional<std::int64_t> folderID)
{
    if (!requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    databaseReads().snapshots.supersede();
    showMeetingsTab();
    appState_.setSelectedFolderID(folderID);
    appState_.setMeetingsNavigationState(MeetingsNavigationState::browser());
    syncAppStateOnNextTurn(true);
}

void AppController::showMeetingDocument(std::int64_t id)
{
    databaseReads().snapshots.supersede();
    showMeetingsTab();
    appState_.setSelectedMeetingID(id);
    std::optional<MeetingRecord> record;
    if (const MeetingRecord* listed = findMeeting(appState_.meetingRows(), id)) {
        record = *listed;
    } else if (const MeetingRecord* found = findMeeting(appState_.searchResultMeetings(), id)) {
        record = *found;
    } else if (appState_.selectedMeetingRecord() && appState_.selectedMeetingRecord()->id == id) {
        record = appState_.selectedMeetingRecord();
    }
    appState_.setSelectedMeetingRecord(record);
    appState_.setMeetingsNavigationState(MeetingsNavigationState::document(id));
    syncAppState();
}

void AppController::showMeetingLibrary()
{
    if (!requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    const bool hadFolder = appState_.selectedFolderID().has_value();
    showMeetingsTab();
    appState_.setSelectedFolderID(std::nullopt);
    appState_.setMeetingsNavigationState(MeetingsNavigationState::library());
    const std::vector<MeetingRecord>& rows = appState_.meetingRows();
    const MeetingRecord* selected =
        appState_.selectedMeetingID() ? findMeeting(rows, *appState_.selectedMeetingID()) : nullptr;
    if (selected == nullptr && !rows.empty()) {
        selected = &rows.front();
    }
    if (selected != nullptr) {
        const MeetingRecord record = *selected;
        appState_.setSelectedMeetingID(record.id);
        appState_.setSelectedMeetingRecord(record);
    } else {
        appState_.setSelectedMeetingID(std::nullopt);
        appState_.setSelectedMeetingRecord(std::nullopt);
    }
    if (hadFolder) {
        syncAppStateOnNextTurn(false);
    }
}

void AppController::showPeople()
{
    if (!requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    const bool hadFolder = appState_.selectedFolderID().has_value();
    showMeetingsTab();
    appState_.setSelectedFolderID(std::nullopt);
    appState_.setMeetingsNavigationState(MeetingsNavigationState::people());
    const std::vector<SpeakerPersonSummary>& people = appState_.speakerPeople();
    const bool kept = std::any_of(people.begin(), people.end(), [&](const SpeakerPersonSummary& person) {
        return appState_.selectedSpeakerProfileID() == person.id;
    });
    if (!kept) {
        appState_.setSelectedSpeakerProfileID(people.empty() ? std::nullopt : std::optional<std::string>(people.front().id));
    }
    if (hadFolder) {
        syncAppStateOnNextTurn(false);
    }
}

}  // namespace tandrel
