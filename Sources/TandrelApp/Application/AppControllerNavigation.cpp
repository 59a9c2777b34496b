// Moves between the views of the meetings area. The window that draws them reads the state; these
// operations only decide what it shows and which library read follows.
#include <algorithm>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Calendar/ScheduledMeetingFiles.hpp"
#include "TandrelCore/Logging/Log.hpp"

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
    const WeakPtr<AppController> weak = weakFactory_.weakPtr();
    mainExecutor_.post([weak, guarded] {
        AppController* const self = weak.get();
        if (self == nullptr) {
            return;
        }
        if (guarded && !self->requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
            return;
        }
        self->syncAppState();
    });
}

void AppController::showMeetingsHome(std::optional<std::int64_t> folderID)
{
    if (!requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    databaseReads().snapshots.supersede();
    appState_.setScheduledEventPreview(std::nullopt);
    showMeetingsTab();
    appState_.setSelectedFolderID(folderID);
    appState_.setMeetingsNavigationState(MeetingsNavigationState::browser());
    syncAppStateOnNextTurn(true);
}

void AppController::showMeetingDocument(std::int64_t id)
{
    databaseReads().snapshots.supersede();
    appState_.setScheduledEventPreview(std::nullopt);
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

void AppController::showMeetingsView(const MeetingsNavigationState& view, const std::function<void()>& select)
{
    if (!requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    appState_.setScheduledEventPreview(std::nullopt);
    const bool hadFolder = appState_.selectedFolderID().has_value();
    showMeetingsTab();
    appState_.setSelectedFolderID(std::nullopt);
    appState_.setMeetingsNavigationState(view);
    select();
    if (hadFolder) {
        syncAppStateOnNextTurn(false);
    }
}

void AppController::showMeetingLibrary()
{
    showMeetingsView(MeetingsNavigationState::library(), [this] {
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
    });
}

void AppController::showPeople()
{
    showMeetingsView(MeetingsNavigationState::people(), [this] {
        const std::vector<SpeakerPersonSummary>& people = appState_.speakerPeople();
        const bool kept = std::any_of(people.begin(), people.end(), [&](const SpeakerPersonSummary& person) {
            return appState_.selectedSpeakerProfileID() == person.id;
        });
        if (!kept) {
            appState_.setSelectedSpeakerProfileID(people.empty() ? std::nullopt
                                                                 : std::optional<std::string>(people.front().id));
        }
    });
}

std::optional<std::int64_t> AppController::meetingRecordedFor(const CalendarOccurrenceKey& key)
{
    if (!appState_.databaseAvailability().isAvailable()) {
        return std::nullopt;
    }
    const std::optional<MeetingRecord> recorded = dictationStore_.meetingByCalendarEventID(key.raw());
    return recorded ? std::optional(recorded->id) : std::nullopt;
}

bool AppController::showExistingMeeting(const CalendarOccurrenceKey& key)
{
    std::optional<std::int64_t> recorded;
    try {
        recorded = meetingRecordedFor(key);
    } catch (...) {
        handleLibraryFailure(std::current_exception(), DatabaseFailureContext::read);
        return false;
    }
    if (!recorded) {
        return false;
    }
    showMeetingDocument(*recorded);
    return true;
}

void AppController::showScheduledMeeting(const UnifiedCalendarEvent& event)
{
    if (showExistingMeeting(CalendarOccurrenceKey(event.providerEventID, event.startDate))) {
        return;
    }
    clearSearch();
    showMeetingsTab();
    appState_.setSelectedMeetingID(std::nullopt);
    appState_.setSelectedMeetingRecord(std::nullopt);
    appState_.setMeetingsNavigationState(MeetingsNavigationState::browser());
    appState_.setScheduledEventPreview(event);
}

void AppController::startScheduledMeetingRecording(const UnifiedCalendarEvent& event)
{
    const CalendarOccurrenceKey key(event.providerEventID, event.startDate);
    if (showExistingMeeting(key)) {
        return;
    }
    // Linux asks no permission before the dashboard opens, so only the library guards the start.
    if (requireDatabaseAvailable(DatabaseActionBoundary::meeting)) {
        if (meetingRecording_ == nullptr) {
            Log::app().publicNotice("meeting_recording_not_installed");
        } else if (meetingRecording_->isRecording() || meetingRecording_->isStoppingMeetingRecording()) {
            showMeetingsTab();
        } else if (!meetingRecording_->isStartingMeetingRecording()) {
            MeetingRecordingStartRequest request{
                .title = event.title,
                .initialTitleSource = event.hasExplicitTitle ? MeetingInitialTitleSource::calendar : MeetingInitialTitleSource::fallback,
                .calendarEventID = key,
                .openDocument = true,
                .endDate = event.endDate,
                .autoStopMeetingURL = event.meetingURL};
            const bool started = meetingRecording_->startMeetingRecording(request);
            if (started) {
                showMeetingsTab();
                return;
            }
        }
    }
    // A meeting created for the occurrence meanwhile is shown.
    showExistingMeeting(key);
}

bool AppController::setScheduledMeetingNote(const std::string& note, const std::string& occurrence)
{
    ScheduledMeetingFiles::Map notes = appState_.scheduledMeetingNotes();
    if (scheduledMeetingNotesSaveFailed_) {
        // The file may have held notes that could not be read at start-up: keep them.
        ScheduledMeetingFiles::Map onDisk = ScheduledMeetingFiles::load(supportDirectory() / ScheduledMeetingFiles::notesFileName);
        for (auto& [key, value] : notes) {
            onDisk[key] = value;  // what memory holds wins
        }
        notes = std::move(onDisk);
    }
    if (note.empty()) {
        notes.erase(occurrence);
    } else {
        notes[occurrence] = note;
    }
    try {
        ScheduledMeetingFiles::saveNotes(supportDirectory(), notes);
    } catch (const ScheduledMeetingFileSaveError& error) {
        // The notes field saves on every edit: one alert until a save succeeds again.
        if (!scheduledMeetingNotesSaveFailed_) {
            scheduledMeetingNotesSaveFailed_ = true;
            presentErrorAlert("Prepared notes not saved", error.description());
        }
        return false;
    }
    scheduledMeetingNotesSaveFailed_ = false;
    appState_.setScheduledMeetingNotes(notes);
    return true;
}

bool AppController::setScheduledMeetingTemplate(const std::string& templateID, const std::string& occurrence)
{
    ScheduledMeetingFiles::Map templates = appState_.scheduledMeetingTemplates();
    if (templateID == ScheduledMeetingFiles::automaticTemplateChoiceID) {
        if (templates.erase(occurrence) == 0) {
            return true;
        }
    } else {
        templates[occurrence] = templateID;
    }
    try {
        ScheduledMeetingFiles::saveTemplates(supportDirectory(), templates);
    } catch (const ScheduledMeetingFileSaveError& error) {
        Log::app().publicError("scheduled_template_sidecar_write_failed", {LogPublicField::errorCode(error.errorNumber())});
        presentErrorAlert("Template choice not saved", error.description());
        return false;
    }
    appState_.setScheduledMeetingTemplates(templates);
    return true;
}

void AppController::removeScheduledMeetingTemplateChoice(const std::string& occurrence)
{
    ScheduledMeetingFiles::Map templates = appState_.scheduledMeetingTemplates();
    if (templates.erase(occurrence) == 0) {
        return;
    }
    ScheduledMeetingFiles::saveTemplates(supportDirectory(), templates);
    appState_.setScheduledMeetingTemplates(templates);
}

void AppController::showActiveMeetingDocumentIfNeeded()
{
    if (meetingRecording_ == nullptr) {
        return;
    }
    const std::optional<std::int64_t> id = meetingRecording_->activeMeetingID();
    if (id && (meetingRecording_->isRecording() || meetingRecording_->isStoppingMeetingRecording() ||
               meetingRecording_->isStartingMeetingRecording())) {
        showMeetingDocument(*id);
    }
}

}  // namespace tandrel
