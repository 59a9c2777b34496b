#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "MeetingPolicyKit/Detection/MeetingAutoStopSource.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/LocalAPI/LocalAPIContracts.hpp"
#include "TandrelApp/MeetingDetection/MeetingDetectionEvaluationContext.hpp"
#include "TandrelApp/MeetingSession/MeetingInitialTitleSource.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

struct MeetingRecordingStartRequest {
    std::string title;
    MeetingInitialTitleSource initialTitleSource = MeetingInitialTitleSource::fallback;
    std::optional<CalendarOccurrenceKey> calendarEventID;
    bool openDocument = false;
    std::optional<Date> endDate;
    // A scheduled meeting's link, whose meeting the automatic stop watches.
    std::optional<std::string> autoStopMeetingURL{};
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
    // When no installed speech model can transcribe a meeting, the message that says which engine
    // is chosen and how to install its model; none when a start may go ahead.
    virtual std::optional<std::string> missingTranscriptionModelMessage() = 0;
    // True when the start was accepted; a refused start leaves no recording.
    virtual bool startMeetingRecording(const MeetingRecordingStartRequest& request) = 0;
    // A start from the detection prompt, with the detected meeting whose end stops the recording.
    // An entry without automatic stop starts it as any other.
    virtual bool startDetectedMeetingRecording(const MeetingRecordingStartRequest& request,
                                               const MeetingAutoStopSource& autoStopSource) {
        static_cast<void>(autoStopSource);
        return startMeetingRecording(request);
    }
    // Starts a meeting, or stops the one in progress.
    virtual void toggleMeetingRecording() = 0;
    // A meeting titled "Meeting" from the main window's record button (none while one records).
    virtual void startQuickNoteMeeting() = 0;

    // Automatic stop and the meeting hotkey. One detection pass's observation: while nothing
    // records it is the latest activity.
    virtual void handleMeetingActivityCandidate(const MeetingActivityObservation& observation) = 0;
    // Detection keeps running while a recording waits for its meeting's end.
    virtual bool isMeetingAutoStopArmed() const { return false; }
    // Follows the meeting hotkey's settings: listening, reconfigured or stopped.
    virtual void startMeetingRecordingHotkeyMonitorIfNeeded() {}
    // The active session is paused; no session counts as not paused.
    virtual bool isMeetingRecordingPaused() const = 0;
    virtual void pauseMeetingRecording() = 0;
    virtual void resumeMeetingRecording() = 0;
    // Asks the user before the recording is thrown away.
    virtual void discardMeetingWithConfirmation() = 0;

    // What the local API and the calendar need besides: stopping with a logged reason that names
    // who asked ("calendar_end_notification"; also while a stop is in progress), renaming the live meeting (false when refused), its live title, the capture start
    // of the active session, and importing an audio file as a transcription job. The path is the
    // one the client sent; checking it, creating the job, its model check and its progress belong
    // to the import.
    virtual void stopMeetingRecording(const std::string& reason) = 0;
    virtual bool updateMeetingTitle(std::int64_t id, const std::string& title) = 0;
    virtual std::optional<std::string> liveMeetingTitle(std::int64_t id) const = 0;
    virtual std::optional<Date> activeSessionStartTime() const = 0;
    virtual LocalAPITranscribeStartResult startAPITranscribeJob(const std::filesystem::path& audioFile) = 0;
    // A file dropped on the meetings home, imported as a meeting; the import reports its refusals.
    virtual void importAudioFileFromURL(const std::filesystem::path& file) = 0;

    // The library's outages: it became unavailable (no deferred write stays pending), the entry
    // services stopped (a recording meeting goes on, an uncommitted start is cancelled), and a
    // start-up attempt opened it again (the failed starts it could not record are written, and
    // throw what the library throws) and committed (the live edits cached meanwhile are written).
    virtual void cancelDeferredDatabaseWritesForOutage() = 0;
    virtual void suspendForDatabaseOutage() = 0;
    virtual void reconcileDeferredMeetingStartFailuresAfterDatabaseRecovery() = 0;
    virtual void flushCachedLiveEditsAfterDatabaseRecovery() = 0;
};

}  // namespace tandrel
