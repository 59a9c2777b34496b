#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Where a meeting's first title comes from.
enum class MeetingInitialTitleSource { fallback, calendar, userProvided };

struct MeetingRecordingStartRequest {
    std::string title;
    MeetingInitialTitleSource initialTitleSource = MeetingInitialTitleSource::fallback;
    std::optional<CalendarOccurrenceKey> calendarEventID;
    bool openDocument = false;
    std::optional<Date> endDate;
    // A scheduled meeting's link, whose meeting the automatic stop watches.
    std::optional<std::string> autoStopMeetingURL{};
    // What the user prepared for the occurrence: the notes to move into the meeting and the
    // chosen template's id (both leave the prepared maps once the meeting holds them).
    std::optional<std::string> preparedNotes{};
    std::optional<std::string> scheduledTemplateID{};
};

// What the controller's navigation and menu actions need of the meeting recording coordinator:
// whether a meeting is being captured, and starting, pausing, stopping or discarding one. Main
// thread only.
class MeetingRecordingEntry {
public:
    virtual ~MeetingRecordingEntry() = default;
    virtual std::optional<std::int64_t> activeMeetingID() const = 0;
    // The active session records (paused or not).
    virtual bool isRecording() const = 0;
    virtual bool isStartingMeetingRecording() const = 0;
    virtual bool isStoppingMeetingRecording() const = 0;
    // True when the start was accepted; a refused start leaves no recording.
    virtual bool startMeetingRecording(const MeetingRecordingStartRequest& request) = 0;
    // Starts a meeting, or stops the one in progress.
    virtual void toggleMeetingRecording() = 0;
    // Stops the meeting in progress; `reason` names who asked ("calendar_end_notification").
    virtual void stopMeetingRecording(const std::string& reason)
    {
        (void)reason;
        if (isRecording()) {
            toggleMeetingRecording();
        }
    }
    // The active session is paused; no session counts as not paused.
    virtual bool isMeetingRecordingPaused() const = 0;
    virtual void pauseMeetingRecording() = 0;
    virtual void resumeMeetingRecording() = 0;
    // Asks the user before the recording is thrown away.
    virtual void discardMeetingWithConfirmation() = 0;
};

}  // namespace tandrel
