#pragma once

#include "TandrelApp/LibraryViews/DashboardActions.hpp"

namespace tandrel {

class AppController;

// The main window's actions carried out by the application controller and its meeting recording
// coordinator. Main thread only; the controller outlives it.
class AppDashboardActions final : public DashboardActions {
public:
    explicit AppDashboardActions(AppController& controller) : controller_(controller) {}

    void performSearch(const std::string& query) override;
    void clearSearch() override;
    bool moveSearchHighlight(std::int64_t step) override;
    bool openHighlightedSearchResult() override;
    void showMeetingsHome() override;
    void showMeetingLibrary() override;
    void showPeople() override;
    void showMeetingDocument(std::int64_t id) override;
    void showActiveMeetingDocumentIfNeeded() override;
    void showScheduledMeeting(const UnifiedCalendarEvent& event) override;
    std::optional<MeetingRecord> meeting(std::int64_t id) override;
    void startQuickNoteMeeting() override;
    void toggleMeetingRecordingPause() override;
    void stopMeetingRecording(const std::string& reason) override;
    void startScheduledMeetingRecording(const UnifiedCalendarEvent& event) override;
    bool setScheduledMeetingNote(const std::string& note, const std::string& occurrence) override;
    bool setScheduledMeetingTemplate(const std::string& templateID, const std::string& occurrence) override;
    std::vector<MeetingTemplatePickerOption> templatePickerOptions() override;
    std::optional<std::string> openableJoinLink(const std::string& link) override;
    void openJoinLink(const std::string& link) override;
    void copyText(const std::string& text) override;
    void attemptDatabaseStartup() override;
    void quitApp() override;

private:
    AppController& controller_;
};

}  // namespace tandrel
