#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Task.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSource.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "TandrelApp/AppShell/DatabaseActionBoundary.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/LocalAPI/LocalAPIContracts.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingSessionResult.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"

namespace tandrel {

class DictationStore;

// What the meeting recording coordinator needs of the application, and nothing more. The
// application controller implements it; it outlives the coordinator. Main thread only.
class MeetingRecordingCoordinatorEnvironment {
public:
    virtual ~MeetingRecordingCoordinatorEnvironment() = default;

    // The library: the boundary check logs "database_action_blocked" itself when it refuses.
    virtual bool requireDatabaseAvailable(DatabaseActionBoundary boundary) = 0;
    virtual bool isDatabaseAvailable() const = 0;
    virtual void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) = 0;
    virtual DictationStore& dictationStore() = 0;
    // The application is quitting and admits no new work.
    virtual bool isTerminationAdmissionSealed() const = 0;

    // The settings of the moment; never cached.
    virtual AppConfig config() const = 0;
    // The meeting transcription model to use, switched to a downloaded one when the chosen one is
    // not; none when no model is downloaded.
    virtual std::optional<BackendOption> meetingTranscriptionBackend() = 0;
    // Loads the model before capture starts, reporting its steps from any thread; throws what the
    // load throws.
    virtual Task<void> prepareTranscriptionModel(BackendOption backend,
                                                 std::function<void(const ModelPreparationProgress&)> progress) = 0;

    virtual void presentErrorAlert(const std::string& title, const std::string& message) = 0;
    // Republishes the recording state (the tray menu and its title follow it).
    virtual void syncAppState() = 0;
    virtual void showMeetingDocument(std::int64_t meetingID) = 0;
    virtual void showMeetingsWindow() = 0;
    // Hands a checked https link to the desktop's opener.
    virtual void openExternalLink(const std::string& url) = 0;
    virtual void publishLocalAPIEvent(const LocalAPILifecycleEvent& event) = 0;
    // The meeting is transcribing in the background (true) or nothing is processing (false).
    virtual void setMeetingProcessingIndicator(bool processing) = 0;
    virtual void showMeetingCompletionNotification(std::int64_t meetingID, const std::string& title) = 0;
    // Asked when the save policy is "prompt": whether to keep the meeting's recording.
    virtual Task<bool> askWhetherToSaveRecording(const MeetingSessionResult& result) = 0;

    // --- What a start takes from detection and the calendar, and what automatic stop drives ---
    // The transcription models on this machine, for a meeting mode's engine.
    virtual std::vector<BackendOption> downloadedTranscriptionBackends() = 0;
    // The auto-stop source of the meeting detected most recently, if any.
    virtual std::optional<MeetingAutoStopSource> recentMeetingAutoStopSource() = 0;
    // The calendar context of an occurrence the calendar holds; none otherwise.
    virtual std::optional<MeetingCalendarContextSnapshot> calendarContextSnapshot(const std::string& occurrenceKeyRaw) = 0;
    // What the user prepared for scheduled occurrences, by occurrence key: notes and template ids.
    virtual const std::map<std::string, std::string>& scheduledMeetingNotes() const = 0;
    // Removes the occurrence's notes from the state and their file; a file that cannot be
    // written is reported there.
    virtual void removeScheduledMeetingNotes(const std::string& occurrenceKey) = 0;
    virtual const std::map<std::string, std::string>& scheduledMeetingTemplates() const = 0;
    // Removes the occurrence's template choice from its file, then from the state; throws, and
    // changes nothing, when the file cannot be written.
    virtual void removeScheduledMeetingTemplate(const std::string& occurrenceKey) = 0;
    // Detection prompts stay away while a meeting is live, or come back after their cool-down;
    // either asks running detection for a fresh evaluation.
    virtual void suppressMeetingDetectionWhileActive() = 0;
    virtual void resumeMeetingDetectionAfterCooldown() = 0;
    // Detection runs while its prompts are wanted or automatic stop is armed.
    virtual void syncMeetingDetectionMonitor() = 0;
    // Asks running detection for a quick evaluation that confirms a meeting's end.
    virtual void requestMeetingEndConfirmation() = 0;
    // An observation while nothing records: kept as the latest activity (none clears it), which
    // may let the calendar record a scheduled meeting by itself.
    virtual void noteIdleMeetingActivity(const std::optional<MeetingCandidate>& candidate) = 0;
    virtual void clearLatestMeetingActivity() = 0;
    // The calendar's "meeting ended" notice for the published meeting.
    virtual void scheduleMeetingEndNotification(std::optional<Date> endDate, const std::string& title) = 0;
};

}  // namespace tandrel
