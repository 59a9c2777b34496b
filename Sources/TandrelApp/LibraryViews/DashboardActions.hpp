#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"
#include "TandrelApp/Templates/MeetingTemplateDefinition.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

// What the main window's views ask of the application controller and the meeting recording
// coordinator. Main thread only.
class DashboardActions {
public:
    virtual ~DashboardActions() = default;

    // Search: the field's whole text on every edit; the highlight steps and opening the
    // highlighted result report whether the key was used.
    virtual void performSearch(const std::string& query) = 0;
    virtual void clearSearch() = 0;
    virtual bool moveSearchHighlight(std::int64_t step) = 0;
    virtual bool openHighlightedSearchResult() = 0;

    // Places of the meetings area.
    virtual void showMeetingsHome() = 0;
    virtual void showMeetingLibrary() = 0;
    virtual void showPeople() = 0;
    virtual void showMeetingDocument(std::int64_t id) = 0;
    virtual void showActiveMeetingDocumentIfNeeded() = 0;
    virtual void showScheduledMeeting(const UnifiedCalendarEvent& event) = 0;
    // A meeting of the library by id; none when there is none or the library cannot be read.
    virtual std::optional<MeetingRecord> meeting(std::int64_t id) = 0;

    // Recording from the title band: a quick meeting titled "Meeting"; pause or resume as the
    // active session stands; a stop that logs `reason`.
    virtual void startQuickNoteMeeting() = 0;
    virtual void toggleMeetingRecordingPause() = 0;
    virtual void stopMeetingRecording(const std::string& reason) = 0;

    // A scheduled meeting's preview: the recording of its occurrence, the prepared note and the
    // template chosen for it (false, with the user told, when the file was not written), what
    // the template pickers offer, and its link: only a link the opener may take is offered.
    virtual void startScheduledMeetingRecording(const UnifiedCalendarEvent& event) = 0;
    virtual bool setScheduledMeetingNote(const std::string& note, const std::string& occurrence) = 0;
    virtual bool setScheduledMeetingTemplate(const std::string& templateID, const std::string& occurrence) = 0;
    virtual std::vector<MeetingTemplatePickerOption> templatePickerOptions() = 0;
    virtual std::optional<std::string> openableJoinLink(const std::string& link) = 0;
    virtual void openJoinLink(const std::string& link) = 0;

    // The dictation result's click: its raw text onto the clipboard.
    virtual void copyText(const std::string& text) = 0;

    // The recovery screen's two actions.
    virtual void attemptDatabaseStartup() = 0;
    virtual void quitApp() = 0;
};

}  // namespace tandrel
