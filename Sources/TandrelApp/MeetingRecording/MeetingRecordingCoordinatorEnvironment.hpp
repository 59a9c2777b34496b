#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Task.hpp"
#include "MeetingPolicyKit/Detection/MeetingAutoStopSource.hpp"
#include "MeetingPolicyKit/Detection/MeetingCandidate.hpp"
#include "TandrelApp/AppShell/DatabaseActionBoundary.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityState.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/LocalAPI/LocalAPIContracts.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingAlert.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"

namespace tandrel {

class DictationStore;
class MeetingEditorPersistence;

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
    // The meetings area goes back to the browser, with nothing selected, when it shows this meeting.
    virtual void leaveMeetingIfSelected(std::int64_t meetingID) = 0;
    // Hands a checked https link to the desktop's opener.
    virtual void openExternalLink(const std::string& url) = 0;
    virtual void publishLocalAPIEvent(const LocalAPILifecycleEvent& event) = 0;
    // The meeting is transcribing in the background (true) or nothing is processing (false).
    virtual void setMeetingProcessingIndicator(bool processing) = 0;
    virtual void showMeetingCompletionNotification(std::int64_t meetingID, const std::string& title) = 0;
    // Live meeting editing: the library's state with its reason, the editor's pending edits that
    // a live rename supersedes, and the stage word of a meeting processing in the background,
    // shown where the recording state is.
    virtual DatabaseAvailabilityState databaseAvailability() const = 0;
    virtual MeetingEditorPersistence& meetingEditorPersistence() = 0;
    virtual void showMeetingProcessingStage(const std::string& word) = 0;

    // The live transcript text the live view shows, and the meeting it belongs to.
    virtual std::optional<std::int64_t> liveMeetingTranscriptOwnerID() const = 0;
    virtual void setLiveMeetingTranscript(const std::string& text, std::optional<std::int64_t> ownerID) = 0;

    // --- Alerts of the discard, the save prompt and a failed start ---
    using AlertCompletion = std::function<void(const MeetingRecordingAlertResponse&)>;
    // Shows `alert` on the anchor's window (the app's own window for it when none is on screen);
    // the answer goes to `completion`. Answers the action that closes it again, or none when
    // nothing could be shown.
    virtual std::optional<std::function<void()>> beginAlert(const MeetingRecordingAlert& alert,
                                                            MeetingRecordingAlertAnchor anchor, AlertCompletion completion) = 0;
    // Shows `alert` on a visible window or, without one, in a window of its own. True when shown.
    virtual bool presentAlert(const MeetingRecordingAlert& alert, AlertCompletion completion) = 0;
    virtual void beep() = 0;
    // The name the application shows itself with.
    virtual std::string applicationDisplayName() const = 0;
    // The desktop's sound settings, where system audio is chosen; absent on some desktops.
    virtual bool canOpenSoundSettings() const = 0;
    virtual void openSoundSettings() = 0;
    // Shows the file selected in the desktop's file manager.
    virtual void revealInFileManager(const std::filesystem::path& file) = 0;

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
