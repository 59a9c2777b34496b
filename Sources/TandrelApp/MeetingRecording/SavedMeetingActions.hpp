#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include "TandrelApp/AppShell/AppDatabaseSnapshotCoordinator.hpp"
#include "TandrelApp/AppShell/DatabaseActionBoundary.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/MeetingSummaryBackendOption.hpp"
#include "TandrelApp/MeetingRecording/MeetingEditorPersistenceRegistry.hpp"
#include "TandrelApp/Privacy/MeetingManualEgressAuthorization.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorization.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

class AppState;
class DictationStore;

// What the owner of the saved-meeting actions answers for them: the live configuration, the
// library guard and refreshes of the application controller, and what the recording coordinator
// knows of the live meeting. Every callback runs on the main thread.
struct SavedMeetingActionsHost {
    std::function<AppConfig()> config;
    // Logs and refuses when the library cannot take the action now.
    std::function<bool(DatabaseActionBoundary)> requireDatabaseAvailable;
    std::function<void(DatabaseUnavailableReasonCode)> transitionDatabaseUnavailable;
    std::function<void()> syncAppState;
    // Refreshes the dashboard window when it exists; may be empty.
    std::function<void()> syncHistoryWindow;
    std::function<Task<std::optional<AppDatabaseSnapshotRefreshOutcome>>()> waitForFreshSnapshot;
    std::function<std::optional<std::int64_t>()> activeMeetingID;
    std::function<std::set<std::int64_t>()> staleLiveMeetingRecoveryFailures;
    // Drops the recording coordinator's cached live title of the meeting; may be empty.
    std::function<void(std::int64_t)> forgetLiveMeetingTitle;
    // Title generation adapters; none picks the in-application model with the built-in fallback.
    SummaryBackend titleAdapterOverride;
    SummaryBackend titleFallbackAdapter;
    // The cleaning adapter; none uses the configured summary backend.
    SummaryBackend cleanupAdapterOverride;
    CloudEgressPrivacyGateway privacyGateway = CloudEgressPrivacyGateway::production();
    // The consent question of a manual action and the store of a yes; without them a manual
    // action runs only on a consent already stored.
    MeetingManualEgressAuthorization::Prompt consentPrompt;
    MeetingManualEgressAuthorization::Persist persistConsent;
};

// What a re-transcription produced, nothing of it stored yet.
struct MeetingRetranscriptionPreparedResult {
    std::string rawTranscript;
    std::string formattedNotes;
    MeetingTemplateSnapshot templateSnapshot;
};

// The actions on meetings already in the library: transcript clean-up, automatic renaming,
// re-transcription and the deletion rule. Each slow action runs as a library provider task of the
// application state (so quitting refuses, cancels and awaits it), writes only when the meeting
// still holds what the action worked from, and awaits a fresh library snapshot before it reports
// success. Every completion runs on the main thread exactly once (a null error is success),
// except that nothing is delivered once the actions object is gone. Main thread only; owned
// through a shared_ptr so running tasks hold it weakly.
class SavedMeetingActions : public std::enable_shared_from_this<SavedMeetingActions> {
public:
    using Completion = std::function<void(std::exception_ptr)>;
    using TitleCompletion = std::function<void(std::optional<std::string> title, std::exception_ptr error)>;
    using ConfigOverride = std::function<void(AppConfig&)>;
    using AuthorizationProvider = std::function<Task<MeetingManualEgressAuthorizationResult>()>;
    using Cleaner = std::function<Task<std::string>(MeetingProcessingAuthorization)>;
    using RetranscriptionOperation = std::function<Task<MeetingRetranscriptionPreparedResult>()>;
    // Throws when the re-transcription cannot start (no recording, no model).
    using RetranscriptionOperationProvider = std::function<RetranscriptionOperation()>;

    static std::shared_ptr<SavedMeetingActions> make(Executor& main, DictationStore& store, AppState& state,
                                                     MeetingEditorPersistenceRegistry& editor, SavedMeetingActionsHost host);

    // --- Transcript clean-up ---------------------------------------------------------------------

    // Cleans the raw transcript with the configured summary backend, or for this once with
    // `backend`. The cleaned text is stored only while the raw transcript is still the one cleaned.
    void cleanUpTranscript(const MeetingRecord& meeting, const std::optional<MeetingSummaryBackendOption>& backend,
                           Completion completion);
    void cleanUpTranscript(const MeetingRecord& meeting, AuthorizationProvider authorizationProvider, Cleaner cleaner,
                           Completion completion);
    // Stores or (none) clears a cleaned transcript; failures are logged, never reported.
    void updateMeetingCleanedTranscript(std::int64_t id, const std::optional<std::string>& cleanedTranscript);
    // The change a chosen backend makes to the configuration copies of one clean-up.
    static ConfigOverride meetingCleanupConfigOverride(const std::optional<MeetingSummaryBackendOption>& backend);

    // --- Automatic rename ------------------------------------------------------------------------

    // Titles the meeting from its notes or transcript; the title is written only when neither the
    // title nor the content changed since `meeting` was read.
    void autoRenameMeeting(const MeetingRecord& meeting, TitleCompletion completion);
    MeetingEditorMutationGeneration meetingTitleMutationGeneration(std::int64_t meetingID) const;
    // Writes the title when `generation` is still the newest title mutation; false writes nothing.
    bool persistDirectMeetingTitle(std::int64_t id, const std::string& title, const MeetingEditorMutationGeneration& generation);

    // --- Re-transcription ------------------------------------------------------------------------

    void retranscribe(const MeetingRecord& meeting, RetranscriptionOperationProvider operationProvider, Completion completion);
    // The status a failed re-transcription puts back, or none when it set none.
    static std::optional<MeetingStatus> retranscriptionFailureStatus(MeetingStatus originalStatus, bool didSetProcessing,
                                                                     const std::exception_ptr& error);

    // --- New notes --------------------------------------------------------------------------------

    // Generates the notes again with `templateSnapshot` (stored with them) and writes them only
    // while the notes editor has not changed the notes since; title, transcript and status stay.
    // A manual trigger asks for consent; an automatic one that is denied succeeds writing nothing.
    // `generator`, when given, replaces the summary client.
    void resummarize(const MeetingRecord& meeting, MeetingTemplateSnapshot templateSnapshot, MeetingProcessingTrigger trigger,
                     Cleaner generator, Completion completion);
    // The part of structured notes handed over as existing notes: the text before the last
    // written-notes (or else manual-notes) heading; none for other notes.
    static std::optional<std::string> notesContextForResummary(const MeetingRecord& meeting);

    // --- Deletion --------------------------------------------------------------------------------

    bool canDeleteMeeting(const MeetingRecord& meeting) const;
    static bool canDeleteMeeting(const MeetingRecord& meeting, std::optional<std::int64_t> activeMeetingID,
                                 const std::set<std::int64_t>& staleLiveMeetingRecoveryFailures);

private:
    SavedMeetingActions(Executor& main, DictationStore& store, AppState& state, MeetingEditorPersistenceRegistry& editor,
                        SavedMeetingActionsHost host);

    static Task<void> cleanUpTask(std::weak_ptr<SavedMeetingActions> weak, MeetingRecord meeting,
                                  AuthorizationProvider authorizationProvider, Cleaner cleaner, Completion completion);
    static Task<void> autoRenameTask(std::weak_ptr<SavedMeetingActions> weak, MeetingRecord meeting,
                                     MeetingSummaryClient::AutoRenameTitleSource source,
                                     MeetingProcessingAuthorization authorization, MeetingEditorMutationGeneration generation,
                                     TitleCompletion completion);
    static Task<void> resummarizeTask(std::weak_ptr<SavedMeetingActions> weak, MeetingRecord meeting,
                                      MeetingTemplateSnapshot templateSnapshot, MeetingProcessingTrigger trigger, Cleaner generator,
                                      MeetingEditorMutationGeneration generation, Completion completion);
    // The consent step of a manual job, on the configuration with `configOverride` applied: the
    // grant a stored consent gives, else the user's answer to the consent question.
    AuthorizationProvider manualAuthorization(MeetingProcessingRequest request, ConfigOverride configOverride);
    static Task<void> retranscribeTask(std::weak_ptr<SavedMeetingActions> weak, MeetingRecord meeting,
                                       RetranscriptionOperationProvider operationProvider,
                                       std::vector<MeetingEditorMutationGeneration> generations, Completion completion);
    Task<void> completeFailedRetranscription(MeetingRecord meeting, bool didSetProcessing, std::exception_ptr error,
                                             Completion completion);
    Task<void> completeCancelledRetranscription(MeetingRecord meeting, bool didSetProcessing, Completion completion);
    // Waits for the snapshot that shows a saved change and refreshes the history window; false
    // (logged as `failureLog`) when the library could not be read back.
    Task<bool> publishSavedChange(StaticText failureLog);

    // Why a change of a saved meeting may not start now (quitting, or the library refuses it);
    // none when it may.
    std::exception_ptr mutationRefusal();
    // Throws DatabaseUnavailableError with `reason` when the library refuses `boundary`.
    void requireLibrary(DatabaseActionBoundary boundary, DatabaseUnavailableReasonCode reason) const;
    // The error as the caller reports it: a classified library failure becomes
    // DatabaseUnavailableError and moves the library to unavailable.
    std::exception_ptr classified(std::exception_ptr error, DatabaseFailureContext context);
    MeetingProcessingConfigProvider currentConfigProvider(ConfigOverride configOverride);

    Executor& main_;
    DictationStore& store_;
    AppState& state_;
    MeetingEditorPersistenceRegistry& editor_;
    SavedMeetingActionsHost host_;
};

}  // namespace tandrel
