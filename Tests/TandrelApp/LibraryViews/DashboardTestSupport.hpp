#pragma once

#include <string>
#include <vector>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/DashboardActions.hpp"
#include "TandrelApp/LibraryViews/MeetingLibraryActions.hpp"

namespace tandrel::testing {

// The controller's side of the main window as far as the views see it: each call is recorded,
// and the navigation calls change the state as the controller's do.
class RecordedDashboardActions final : public DashboardActions {
public:
    explicit RecordedDashboardActions(AppState& state) : state_(state) {}

    std::vector<std::string> calls;
    std::optional<MeetingRecord> libraryMeeting;  // what meeting(id:) finds
    bool highlightMoves = false;
    std::vector<MeetingTemplatePickerOption> templateOptions;

    void performSearch(const std::string& query) override
    {
        calls.push_back("search:" + query);
        const auto first = query.find_first_not_of(" \t\n\r");
        state_.setSearchQuery(first == std::string::npos ? "" : query.substr(first, query.find_last_not_of(" \t\n\r") - first + 1));
    }
    void clearSearch() override
    {
        calls.push_back("clearSearch");
        state_.setSearchQuery("");
    }
    bool moveSearchHighlight(std::int64_t step) override
    {
        calls.push_back("move:" + std::to_string(step));
        return highlightMoves;
    }
    bool openHighlightedSearchResult() override
    {
        calls.push_back("openHighlighted");
        return highlightMoves;
    }
    void showMeetingsHome() override { show("home", MeetingsNavigationState::browser()); }
    void showMeetingLibrary() override { show("library", MeetingsNavigationState::library()); }
    void showPeople() override { show("people", MeetingsNavigationState::people()); }
    void showMeetingDocument(std::int64_t id) override
    {
        show("document:" + std::to_string(id), MeetingsNavigationState::document(id));
        state_.setSelectedMeetingID(id);
    }
    void showActiveMeetingDocumentIfNeeded() override { calls.push_back("activeDocument"); }
    void showScheduledMeeting(const UnifiedCalendarEvent& event) override { calls.push_back("scheduled:" + event.title); }
    std::optional<MeetingRecord> meeting(std::int64_t id) override
    {
        calls.push_back("meeting:" + std::to_string(id));
        return libraryMeeting && libraryMeeting->id == id ? libraryMeeting : std::nullopt;
    }
    void startQuickNoteMeeting() override { calls.push_back("quickNote"); }
    void toggleMeetingRecordingPause() override { calls.push_back("togglePause"); }
    void stopMeetingRecording(const std::string& reason) override { calls.push_back("stop:" + reason); }
    void startScheduledMeetingRecording(const UnifiedCalendarEvent& event) override { calls.push_back("record:" + event.title); }
    bool setScheduledMeetingNote(const std::string& note, const std::string& occurrence) override
    {
        calls.push_back("note:" + occurrence + ":" + note);
        return true;
    }
    bool setScheduledMeetingTemplate(const std::string& templateID, const std::string& occurrence) override
    {
        calls.push_back("template:" + occurrence + ":" + templateID);
        return true;
    }
    std::vector<MeetingTemplatePickerOption> templatePickerOptions() override { return templateOptions; }
    std::optional<std::string> openableJoinLink(const std::string& link) override
    {
        return link.starts_with("https://") ? std::optional(link) : std::nullopt;
    }
    void openJoinLink(const std::string& link) override { calls.push_back("join:" + link); }
    void copyText(const std::string& text) override { calls.push_back("copy:" + text); }
    void attemptDatabaseStartup() override { calls.push_back("retry"); }
    void quitApp() override { calls.push_back("quit"); }

private:
    void show(const std::string& name, const MeetingsNavigationState& navigation)
    {
        calls.push_back(name);
        if (state_.selectedTab() != DashboardTab::meetings) {
            state_.setSelectedTab(DashboardTab::meetings);
        }
        state_.setMeetingsNavigationState(navigation);
    }

    AppState& state_;
};

// The controller's side of the library's rows: each call is recorded; opening selects.
class RecordedLibraryActions final : public MeetingLibraryActions {
public:
    explicit RecordedLibraryActions(AppState& state) : state_(state) {}
    std::vector<std::string> calls;

    void showMeetingDocument(std::int64_t id) override
    {
        calls.push_back("open:" + std::to_string(id));
        state_.setSelectedMeetingID(id);
    }
    void moveMeeting(std::int64_t id, std::optional<std::int64_t> folderID) override
    {
        calls.push_back("move:" + std::to_string(id) + ":" + (folderID ? std::to_string(*folderID) : "none"));
    }
    void createFolderAndMoveMeeting(const std::string& name, std::int64_t meetingID) override
    {
        calls.push_back("newFolder:" + std::to_string(meetingID) + ":" + name);
    }
    bool canDeleteMeeting(const MeetingRecord& meeting) override { return meeting.status != MeetingStatus::recording; }
    void deleteMeeting(std::int64_t id) override { calls.push_back("delete:" + std::to_string(id)); }
    void revealRecording(const std::string& path) override { calls.push_back("reveal:" + path); }
    void importAudioFile(const std::filesystem::path& file) override { calls.push_back("import:" + file.string()); }

private:
    AppState& state_;
};

inline MeetingRecord meetingRow(std::int64_t id, const std::string& title, MeetingStatus status = MeetingStatus::completed)
{
    MeetingRecord meeting{};
    meeting.id = id;
    meeting.title = title;
    meeting.startTime = "2026-12-17T10:00:00Z";
    meeting.status = status;
    return meeting;
}

inline DictationRecord dictationRow(std::int64_t id, const std::string& text, const std::string& source = "dictation")
{
    DictationRecord dictation{};
    dictation.id = id;
    dictation.timestamp = "2026-12-17T09:00:00Z";
    dictation.rawText = text;
    dictation.source = source;
    return dictation;
}

}  // namespace tandrel::testing
