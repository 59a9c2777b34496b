#include "TandrelApp/Application/AppDashboardActions.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/MeetingRecording/MeetingStartAdmission.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void AppDashboardActions::performSearch(const std::string& query) { controller_.performSearch(query); }
void AppDashboardActions::clearSearch() { controller_.clearSearch(); }
bool AppDashboardActions::moveSearchHighlight(std::int64_t step) { return controller_.moveSearchHighlight(step); }
bool AppDashboardActions::openHighlightedSearchResult() { return controller_.openHighlightedSearchResult(); }
void AppDashboardActions::showMeetingsHome() { controller_.showMeetingsHome(std::nullopt); }
void AppDashboardActions::showMeetingLibrary() { controller_.showMeetingLibrary(); }
void AppDashboardActions::showPeople() { controller_.showPeople(); }
void AppDashboardActions::showMeetingDocument(std::int64_t id) { controller_.showMeetingDocument(id); }
void AppDashboardActions::showActiveMeetingDocumentIfNeeded() { controller_.showActiveMeetingDocumentIfNeeded(); }
void AppDashboardActions::showScheduledMeeting(const UnifiedCalendarEvent& event) { controller_.showScheduledMeeting(event); }
std::optional<MeetingRecord> AppDashboardActions::meeting(std::int64_t id) { return controller_.meeting(id); }

void AppDashboardActions::startQuickNoteMeeting()
{
    if (MeetingRecordingEntry* recording = controller_.meetingRecordingEntry()) {
        recording->startQuickNoteMeeting();
    } else {
        Log::app().publicNotice("meeting_recording_not_installed");
    }
}

// As the session stands, not as the state last showed it.
void AppDashboardActions::toggleMeetingRecordingPause() { controller_.toggleMeetingRecordingPause(); }

void AppDashboardActions::stopMeetingRecording(const std::string& reason)
{
    if (MeetingRecordingEntry* recording = controller_.meetingRecordingEntry()) {
        recording->stopMeetingRecording(reason);
    } else {
        Log::app().publicNotice("meeting_recording_not_installed");
    }
}

void AppDashboardActions::startScheduledMeetingRecording(const UnifiedCalendarEvent& event)
{
    controller_.startScheduledMeetingRecording(event);
}

bool AppDashboardActions::setScheduledMeetingNote(const std::string& note, const std::string& occurrence)
{
    return controller_.setScheduledMeetingNote(note, occurrence);
}

bool AppDashboardActions::setScheduledMeetingTemplate(const std::string& templateID, const std::string& occurrence)
{
    return controller_.setScheduledMeetingTemplate(templateID, occurrence);
}

std::vector<MeetingTemplatePickerOption> AppDashboardActions::templatePickerOptions()
{
    return controller_.templatePickerOptions();
}

// The rule of the calendar notice's Join: an invitation's link comes from outside, and the
// desktop's opener would launch a file: or custom-scheme handler as readily as a browser.
std::optional<std::string> AppDashboardActions::openableJoinLink(const std::string& link)
{
    return openableMeetingJoinLink(link);
}

void AppDashboardActions::openJoinLink(const std::string& link)
{
    if (const auto openable = openableMeetingJoinLink(link)) {
        if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(*openable)))) {
            Log::meeting().publicError("meeting_link_not_opened");
        }
    }
}

void AppDashboardActions::copyText(const std::string& text)
{
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void AppDashboardActions::attemptDatabaseStartup() { controller_.attemptDatabaseStartup(); }
void AppDashboardActions::quitApp() { controller_.quitApp(); }

}  // namespace tandrel
