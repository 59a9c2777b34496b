#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "Concurrency/Executor.hpp"
#include "Concurrency/SequenceChecker.hpp"
#include "TandrelApp/AppShell/ActiveMeetingAudioWarning.hpp"
#include "TandrelApp/AppShell/ChatGPTCredentialStatus.hpp"
#include "TandrelApp/AppShell/DashboardTab.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityState.hpp"
#include "TandrelApp/AppShell/GlintUpdateStatus.hpp"
#include "TandrelApp/AppShell/LaunchAtLoginRegistrationState.hpp"
#include "TandrelApp/AppShell/ApplicationServiceTaskRegistry.hpp"
#include "TandrelApp/AppShell/LibraryProviderTaskRegistry.hpp"
#include "TandrelApp/AppShell/MeetingsNavigationState.hpp"
#include "TandrelApp/AppShell/NavigationDestination.hpp"
#include "TandrelApp/Calendar/CalendarMonitor.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/DictationState.hpp"
#include "TandrelApp/Configuration/MeetingSummaryBackendOption.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/PostProcessorOption.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/LibraryRecords/DictationRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextSnapshot.hpp"
#include "TandrelCore/LibraryRecords/MeetingFolder.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingStats.hpp"
#include "TandrelCore/LibraryRecords/SpeakerPersonSummary.hpp"

namespace tandrel {

// The observable state every window, view and menu reads; the controller, the coordinators and
// the library snapshot publisher write it, on the main thread only.
//
// Notification rules: assigning a value equal to the current one notifies nothing, except for
// the lists of records, the selected record, the folders, the two statistics and the
// configuration, which notify every assignment. Every in-place mutation (modifyX) notifies,
// even when it leaves the value as it was. The shared registries are not observed.
class AppState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool databasePreparationInFlight READ databasePreparationInFlight WRITE setDatabasePreparationInFlight NOTIFY databasePreparationInFlightChanged)
    Q_PROPERTY(bool operationalBootstrapInProgress READ operationalBootstrapInProgress WRITE setOperationalBootstrapInProgress NOTIFY operationalBootstrapInProgressChanged)
    Q_PROPERTY(bool hasCompletedOperationalBootstrap READ hasCompletedOperationalBootstrap WRITE setHasCompletedOperationalBootstrap NOTIFY hasCompletedOperationalBootstrapChanged)
    Q_PROPERTY(bool isTerminationAdmissionSealed READ isTerminationAdmissionSealed WRITE setIsTerminationAdmissionSealed NOTIFY isTerminationAdmissionSealedChanged)
    Q_PROPERTY(bool isMeetingModesManagerPresented READ isMeetingModesManagerPresented WRITE setIsMeetingModesManagerPresented NOTIFY isMeetingModesManagerPresentedChanged)
    Q_PROPERTY(bool isDictionaryManagerPresented READ isDictionaryManagerPresented WRITE setIsDictionaryManagerPresented NOTIFY isDictionaryManagerPresentedChanged)
    Q_PROPERTY(bool isShortcutsManagerPresented READ isShortcutsManagerPresented WRITE setIsShortcutsManagerPresented NOTIFY isShortcutsManagerPresentedChanged)
    Q_PROPERTY(bool isMeetingRecording READ isMeetingRecording WRITE setIsMeetingRecording NOTIFY isMeetingRecordingChanged)
    Q_PROPERTY(bool isMeetingRecordingPaused READ isMeetingRecordingPaused WRITE setIsMeetingRecordingPaused NOTIFY isMeetingRecordingPausedChanged)
    Q_PROPERTY(bool isMeetingStarting READ isMeetingStarting WRITE setIsMeetingStarting NOTIFY isMeetingStartingChanged)
    Q_PROPERTY(bool isVoiceNoteRecording READ isVoiceNoteRecording WRITE setIsVoiceNoteRecording NOTIFY isVoiceNoteRecordingChanged)
    Q_PROPERTY(bool isChatGPTAuthenticated READ isChatGPTAuthenticated WRITE setIsChatGPTAuthenticated NOTIFY isChatGPTAuthenticatedChanged)
    Q_PROPERTY(bool isChatGPTCredentialCleanupPending READ isChatGPTCredentialCleanupPending WRITE setIsChatGPTCredentialCleanupPending NOTIFY isChatGPTCredentialCleanupPendingChanged)
    Q_PROPERTY(bool isModelPreparingAfterDownload READ isModelPreparingAfterDownload WRITE setIsModelPreparingAfterDownload NOTIFY isModelPreparingAfterDownloadChanged)
    Q_PROPERTY(bool modelPreparationIsActive READ modelPreparationIsActive WRITE setModelPreparationIsActive NOTIFY modelPreparationIsActiveChanged)
    Q_PROPERTY(bool modelPreparationIsComplete READ modelPreparationIsComplete WRITE setModelPreparationIsComplete NOTIFY modelPreparationIsCompleteChanged)
    Q_PROPERTY(bool hasMoreDictations READ hasMoreDictations WRITE setHasMoreDictations NOTIFY hasMoreDictationsChanged)
    Q_PROPERTY(bool focusSearchField READ focusSearchField WRITE setFocusSearchField NOTIFY focusSearchFieldChanged)

public:
    // `mainExecutor` is the executor of the main thread, where the shared registries run their work.
    explicit AppState(Executor& mainExecutor, QObject* parent = nullptr);

    // Database and lifecycle flags
    const DatabaseAvailabilityState& databaseAvailability() const { return databaseAvailability_; }
    void setDatabaseAvailability(const DatabaseAvailabilityState& value);
    bool databasePreparationInFlight() const { return databasePreparationInFlight_; }
    void setDatabasePreparationInFlight(bool value);
    bool operationalBootstrapInProgress() const { return operationalBootstrapInProgress_; }
    void setOperationalBootstrapInProgress(bool value);
    bool hasCompletedOperationalBootstrap() const { return hasCompletedOperationalBootstrap_; }
    void setHasCompletedOperationalBootstrap(bool value);
    bool isTerminationAdmissionSealed() const { return isTerminationAdmissionSealed_; }
    void setIsTerminationAdmissionSealed(bool value);

    // Library projection
    const std::vector<DictationRecord>& dictationRows() const { return dictationRows_; }
    void setDictationRows(const std::vector<DictationRecord>& value);
    template <typename Mutation>
    void modifyDictationRows(Mutation&& mutation) { mutateInPlace(dictationRows_, std::forward<Mutation>(mutation), &AppState::dictationRowsChanged); }
    const std::vector<MeetingRecord>& meetingRows() const { return meetingRows_; }
    void setMeetingRows(const std::vector<MeetingRecord>& value);
    template <typename Mutation>
    void modifyMeetingRows(Mutation&& mutation) { mutateInPlace(meetingRows_, std::forward<Mutation>(mutation), &AppState::meetingRowsChanged); }
    const std::map<std::int64_t, std::vector<std::string>>& meetingParticipantLabelsByID() const { return meetingParticipantLabelsByID_; }
    void setMeetingParticipantLabelsByID(const std::map<std::int64_t, std::vector<std::string>>& value);
    template <typename Mutation>
    void modifyMeetingParticipantLabelsByID(Mutation&& mutation) { mutateInPlace(meetingParticipantLabelsByID_, std::forward<Mutation>(mutation), &AppState::meetingParticipantLabelsByIDChanged); }
    const std::map<std::int64_t, std::vector<std::string>>& searchResultParticipantLabelsByID() const { return searchResultParticipantLabelsByID_; }
    void setSearchResultParticipantLabelsByID(const std::map<std::int64_t, std::vector<std::string>>& value);
    template <typename Mutation>
    void modifySearchResultParticipantLabelsByID(Mutation&& mutation) { mutateInPlace(searchResultParticipantLabelsByID_, std::forward<Mutation>(mutation), &AppState::searchResultParticipantLabelsByIDChanged); }
    const std::map<std::int64_t, MeetingCalendarContextSnapshot>& meetingCalendarContextsByID() const { return meetingCalendarContextsByID_; }
    void setMeetingCalendarContextsByID(const std::map<std::int64_t, MeetingCalendarContextSnapshot>& value);
    const std::vector<SpeakerPersonSummary>& speakerPeople() const { return speakerPeople_; }
    void setSpeakerPeople(const std::vector<SpeakerPersonSummary>& value);
    const std::optional<std::string>& selectedSpeakerProfileID() const { return selectedSpeakerProfileID_; }
    void setSelectedSpeakerProfileID(const std::optional<std::string>& value);
    std::int64_t totalMeetingCount() const { return totalMeetingCount_; }
    void setTotalMeetingCount(std::int64_t value);
    const std::map<std::int64_t, std::int64_t>& meetingCountsByFolder() const { return meetingCountsByFolder_; }
    void setMeetingCountsByFolder(const std::map<std::int64_t, std::int64_t>& value);
    template <typename Mutation>
    void modifyMeetingCountsByFolder(Mutation&& mutation) { mutateInPlace(meetingCountsByFolder_, std::forward<Mutation>(mutation), &AppState::meetingCountsByFolderChanged); }

    // Per-meeting activity
    const std::set<std::int64_t>& retranscribingMeetingIDs() const { return retranscribingMeetingIDs_; }
    void setRetranscribingMeetingIDs(const std::set<std::int64_t>& value);
    template <typename Mutation>
    void modifyRetranscribingMeetingIDs(Mutation&& mutation) { mutateInPlace(retranscribingMeetingIDs_, std::forward<Mutation>(mutation), &AppState::retranscribingMeetingIDsChanged); }
    const std::set<std::int64_t>& autoRenamingMeetingIDs() const { return autoRenamingMeetingIDs_; }
    void setAutoRenamingMeetingIDs(const std::set<std::int64_t>& value);
    template <typename Mutation>
    void modifyAutoRenamingMeetingIDs(Mutation&& mutation) { mutateInPlace(autoRenamingMeetingIDs_, std::forward<Mutation>(mutation), &AppState::autoRenamingMeetingIDsChanged); }
    const std::map<std::int64_t, std::string>& autoRenameErrorMessages() const { return autoRenameErrorMessages_; }
    void setAutoRenameErrorMessages(const std::map<std::int64_t, std::string>& value);
    template <typename Mutation>
    void modifyAutoRenameErrorMessages(Mutation&& mutation) { mutateInPlace(autoRenameErrorMessages_, std::forward<Mutation>(mutation), &AppState::autoRenameErrorMessagesChanged); }

    // Meeting selection and scheduled-meeting preparation
    const std::optional<std::int64_t>& selectedMeetingID() const { return selectedMeetingID_; }
    void setSelectedMeetingID(const std::optional<std::int64_t>& value);
    const std::optional<MeetingRecord>& selectedMeetingRecord() const { return selectedMeetingRecord_; }
    void setSelectedMeetingRecord(const std::optional<MeetingRecord>& value);
    const std::map<std::string, std::string>& scheduledMeetingNotes() const { return scheduledMeetingNotes_; }
    void setScheduledMeetingNotes(const std::map<std::string, std::string>& value);
    template <typename Mutation>
    void modifyScheduledMeetingNotes(Mutation&& mutation) { mutateInPlace(scheduledMeetingNotes_, std::forward<Mutation>(mutation), &AppState::scheduledMeetingNotesChanged); }
    // The calendar event whose scheduled-meeting preview the meetings area shows; on any other tab
    // the visible preview is none.
    const std::optional<UnifiedCalendarEvent>& scheduledEventPreview() const { return scheduledEventPreview_; }
    void setScheduledEventPreview(const std::optional<UnifiedCalendarEvent>& value);
    std::optional<UnifiedCalendarEvent> visibleScheduledEventPreview() const;
    const std::map<std::string, std::string>& scheduledMeetingTemplates() const { return scheduledMeetingTemplates_; }
    void setScheduledMeetingTemplates(const std::map<std::string, std::string>& value);
    template <typename Mutation>
    void modifyScheduledMeetingTemplates(Mutation&& mutation) { mutateInPlace(scheduledMeetingTemplates_, std::forward<Mutation>(mutation), &AppState::scheduledMeetingTemplatesChanged); }

    // Folders and the meetings area
    const std::vector<MeetingFolder>& folders() const { return folders_; }
    void setFolders(const std::vector<MeetingFolder>& value);
    template <typename Mutation>
    void modifyFolders(Mutation&& mutation) { mutateInPlace(folders_, std::forward<Mutation>(mutation), &AppState::foldersChanged); }
    const std::optional<std::int64_t>& selectedFolderID() const { return selectedFolderID_; }
    void setSelectedFolderID(const std::optional<std::int64_t>& value);
    const MeetingsNavigationState& meetingsNavigationState() const { return meetingsNavigationState_; }
    void setMeetingsNavigationState(const MeetingsNavigationState& value);

    // Sheets and settings hand-over
    bool isMeetingModesManagerPresented() const { return isMeetingModesManagerPresented_; }
    void setIsMeetingModesManagerPresented(bool value);
    bool isDictionaryManagerPresented() const { return isDictionaryManagerPresented_; }
    void setIsDictionaryManagerPresented(bool value);
    bool isShortcutsManagerPresented() const { return isShortcutsManagerPresented_; }
    void setIsShortcutsManagerPresented(bool value);
    const std::optional<std::string>& pendingSettingsPane() const { return pendingSettingsPane_; }
    void setPendingSettingsPane(const std::optional<std::string>& value);

    // Library statistics
    const DictationStats& dictationStats() const { return dictationStats_; }
    void setDictationStats(const DictationStats& value);
    const MeetingStats& meetingStats() const { return meetingStats_; }
    void setMeetingStats(const MeetingStats& value);

    // Configuration copy and login item
    const AppConfig& config() const { return config_; }
    void setConfig(const AppConfig& value);
    LaunchAtLoginRegistrationState launchAtLoginRegistrationState() const { return launchAtLoginRegistrationState_; }
    void setLaunchAtLoginRegistrationState(LaunchAtLoginRegistrationState value);

    // Meeting recording status
    bool isMeetingRecording() const { return isMeetingRecording_; }
    void setIsMeetingRecording(bool value);
    bool isMeetingRecordingPaused() const { return isMeetingRecordingPaused_; }
    void setIsMeetingRecordingPaused(bool value);
    bool isMeetingStarting() const { return isMeetingStarting_; }
    void setIsMeetingStarting(bool value);
    const std::optional<std::string>& meetingStartStatus() const { return meetingStartStatus_; }
    void setMeetingStartStatus(const std::optional<std::string>& value);
    const std::optional<double>& meetingStartProgress() const { return meetingStartProgress_; }
    void setMeetingStartProgress(const std::optional<double>& value);
    const std::string& liveMeetingTranscript() const { return liveMeetingTranscript_; }
    void setLiveMeetingTranscript(const std::string& value);
    const std::optional<std::int64_t>& liveMeetingTranscriptOwnerID() const { return liveMeetingTranscriptOwnerID_; }
    void setLiveMeetingTranscriptOwnerID(const std::optional<std::int64_t>& value);
    const std::optional<ActiveMeetingAudioWarning>& activeMeetingAudioWarning() const { return activeMeetingAudioWarning_; }
    void setActiveMeetingAudioWarning(const std::optional<ActiveMeetingAudioWarning>& value);

    // Dictation status
    DictationState dictationState() const { return dictationState_; }
    void setDictationState(DictationState value);
    bool isVoiceNoteRecording() const { return isVoiceNoteRecording_; }
    void setIsVoiceNoteRecording(bool value);

    // ChatGPT credential (written only by publishChatGPTCredentialState)
    bool isChatGPTAuthenticated() const { return isChatGPTAuthenticated_; }
    void setIsChatGPTAuthenticated(bool value);
    bool isChatGPTCredentialCleanupPending() const { return isChatGPTCredentialCleanupPending_; }
    void setIsChatGPTCredentialCleanupPending(bool value);

    // Calendar
    const std::set<std::string>& hiddenCalendarEventIDs() const { return hiddenCalendarEventIDs_; }
    void setHiddenCalendarEventIDs(const std::set<std::string>& value);
    template <typename Mutation>
    void modifyHiddenCalendarEventIDs(Mutation&& mutation) { mutateInPlace(hiddenCalendarEventIDs_, std::forward<Mutation>(mutation), &AppState::hiddenCalendarEventIDsChanged); }
    // The meetings of the next seven days, as the calendar refresh publishes them.
    const std::vector<UnifiedCalendarEvent>& upcomingCalendarEvents() const { return upcomingCalendarEvents_; }
    void setUpcomingCalendarEvents(const std::vector<UnifiedCalendarEvent>& value);
    const std::vector<AvailableCalendar>& availableEventKitCalendars() const { return availableEventKitCalendars_; }
    void setAvailableEventKitCalendars(const std::vector<AvailableCalendar>& value);
    CalendarContactsAuthorizationState calendarContactsAuthorizationState() const { return calendarContactsAuthorizationState_; }
    void setCalendarContactsAuthorizationState(CalendarContactsAuthorizationState value);

    // Software update
    const GlintUpdateStatus& glintUpdateStatus() const { return glintUpdateStatus_; }
    void setGlintUpdateStatus(const GlintUpdateStatus& value);
    const std::optional<Date>& glintLastCheckedAt() const { return glintLastCheckedAt_; }
    void setGlintLastCheckedAt(const std::optional<Date>& value);

    // Speech-model preparation
    const std::optional<std::string>& modelPreparationTitle() const { return modelPreparationTitle_; }
    void setModelPreparationTitle(const std::optional<std::string>& value);
    const std::optional<std::string>& modelPreparationDetail() const { return modelPreparationDetail_; }
    void setModelPreparationDetail(const std::optional<std::string>& value);
    const std::optional<double>& modelPreparationProgress() const { return modelPreparationProgress_; }
    void setModelPreparationProgress(const std::optional<double>& value);
    bool isModelPreparingAfterDownload() const { return isModelPreparingAfterDownload_; }
    void setIsModelPreparingAfterDownload(bool value);
    bool modelPreparationIsActive() const { return modelPreparationIsActive_; }
    void setModelPreparationIsActive(bool value);
    bool modelPreparationIsComplete() const { return modelPreparationIsComplete_; }
    void setModelPreparationIsComplete(bool value);

    // Speech models, summary backend and post-processor: the controller's selections as the views
    // show them. The three selections notify every assignment; the post-processor only a change.
    const BackendOption& selectedBackend() const { return selectedBackend_; }
    void setSelectedBackend(const BackendOption& value);
    const BackendOption& selectedMeetingTranscriptionBackend() const { return selectedMeetingTranscriptionBackend_; }
    void setSelectedMeetingTranscriptionBackend(const BackendOption& value);
    const MeetingSummaryBackendOption& selectedMeetingSummaryBackend() const { return selectedMeetingSummaryBackend_; }
    void setSelectedMeetingSummaryBackend(const MeetingSummaryBackendOption& value);
    const PostProcessorOption& activePostProcessor() const { return activePostProcessor_; }
    void setActivePostProcessor(const PostProcessorOption& value);

    // Dictation list paging and filter
    const std::optional<std::int64_t>& dictationProjectionLimit() const { return dictationProjectionLimit_; }
    void setDictationProjectionLimit(const std::optional<std::int64_t>& value);
    const std::optional<std::string>& dictationFromDate() const { return dictationFromDate_; }
    void setDictationFromDate(const std::optional<std::string>& value);
    const std::optional<std::string>& dictationToDate() const { return dictationToDate_; }
    void setDictationToDate(const std::optional<std::string>& value);
    bool hasMoreDictations() const { return hasMoreDictations_; }
    void setHasMoreDictations(bool value);

    // Search and tabs
    const std::string& searchQuery() const { return searchQuery_; }
    void setSearchQuery(const std::string& value);
    const std::vector<DictationRecord>& searchResultDictations() const { return searchResultDictations_; }
    void setSearchResultDictations(const std::vector<DictationRecord>& value);
    template <typename Mutation>
    void modifySearchResultDictations(Mutation&& mutation) { mutateInPlace(searchResultDictations_, std::forward<Mutation>(mutation), &AppState::searchResultDictationsChanged); }
    const std::vector<MeetingRecord>& searchResultMeetings() const { return searchResultMeetings_; }
    void setSearchResultMeetings(const std::vector<MeetingRecord>& value);
    template <typename Mutation>
    void modifySearchResultMeetings(Mutation&& mutation) { mutateInPlace(searchResultMeetings_, std::forward<Mutation>(mutation), &AppState::searchResultMeetingsChanged); }
    const std::optional<std::int64_t>& searchHighlightIndex() const { return searchHighlightIndex_; }
    void setSearchHighlightIndex(const std::optional<std::int64_t>& value);
    bool focusSearchField() const { return focusSearchField_; }
    void setFocusSearchField(bool value);
    DashboardTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(DashboardTab value);

    // Number of dictations in one page; never changes.
    std::int64_t dictationPageSize() const { return 50; }

    // Shared instances handed to every component; never observed, never replaced.
    LaunchAtLoginRefreshGeneration& launchAtLoginRefreshGeneration() { return launchAtLoginRefreshGeneration_; }
    LibraryProviderTaskRegistry& libraryProviderTasks() { return libraryProviderTasks_; }
    ApplicationServiceTaskRegistry& applicationServiceTasks() { return applicationServiceTasks_; }

    // Mirrors the ChatGPT sign-in: its authentication and whether a credential failure is recorded.
    void publishChatGPTCredentialState(const ChatGPTCredentialStatus& status);

    // Shows the settings tab and remembers the tab to return to (unless settings is already shown).
    void openSettings();
    // Returns from the settings tab to the remembered tab; on any other tab does nothing.
    void closeSettings();

    // The history destination of what the main window shows; none unless the library is available.
    std::optional<NavigationDestination> currentNavigationDestination() const;
    // The selected meeting from the listed rows, else the selected record; search results are not consulted.
    std::optional<MeetingRecord> selectedMeeting() const;

signals:
    void databaseAvailabilityChanged();
    void databasePreparationInFlightChanged();
    void operationalBootstrapInProgressChanged();
    void hasCompletedOperationalBootstrapChanged();
    void isTerminationAdmissionSealedChanged();
    void dictationRowsChanged();
    void meetingRowsChanged();
    void meetingParticipantLabelsByIDChanged();
    void searchResultParticipantLabelsByIDChanged();
    void meetingCalendarContextsByIDChanged();
    void speakerPeopleChanged();
    void selectedSpeakerProfileIDChanged();
    void totalMeetingCountChanged();
    void meetingCountsByFolderChanged();
    void retranscribingMeetingIDsChanged();
    void autoRenamingMeetingIDsChanged();
    void autoRenameErrorMessagesChanged();
    void selectedMeetingIDChanged();
    void selectedMeetingRecordChanged();
    void scheduledMeetingNotesChanged();
    void scheduledMeetingTemplatesChanged();
    void scheduledEventPreviewChanged();
    void foldersChanged();
    void selectedFolderIDChanged();
    void meetingsNavigationStateChanged();
    void isMeetingModesManagerPresentedChanged();
    void isDictionaryManagerPresentedChanged();
    void isShortcutsManagerPresentedChanged();
    void pendingSettingsPaneChanged();
    void selectedBackendChanged();
    void selectedMeetingTranscriptionBackendChanged();
    void selectedMeetingSummaryBackendChanged();
    void activePostProcessorChanged();
    void dictationStatsChanged();
    void meetingStatsChanged();
    void configChanged();
    void launchAtLoginRegistrationStateChanged();
    void isMeetingRecordingChanged();
    void isMeetingRecordingPausedChanged();
    void isMeetingStartingChanged();
    void meetingStartStatusChanged();
    void meetingStartProgressChanged();
    void liveMeetingTranscriptChanged();
    void liveMeetingTranscriptOwnerIDChanged();
    void activeMeetingAudioWarningChanged();
    void dictationStateChanged();
    void isVoiceNoteRecordingChanged();
    void isChatGPTAuthenticatedChanged();
    void isChatGPTCredentialCleanupPendingChanged();
    void hiddenCalendarEventIDsChanged();
    void upcomingCalendarEventsChanged();
    void availableEventKitCalendarsChanged();
    void calendarContactsAuthorizationStateChanged();
    void glintUpdateStatusChanged();
    void glintLastCheckedAtChanged();
    void modelPreparationTitleChanged();
    void modelPreparationDetailChanged();
    void modelPreparationProgressChanged();
    void isModelPreparingAfterDownloadChanged();
    void modelPreparationIsActiveChanged();
    void modelPreparationIsCompleteChanged();
    void dictationProjectionLimitChanged();
    void dictationFromDateChanged();
    void dictationToDateChanged();
    void hasMoreDictationsChanged();
    void searchQueryChanged();
    void searchResultDictationsChanged();
    void searchResultMeetingsChanged();
    void searchHighlightIndexChanged();
    void focusSearchFieldChanged();
    void selectedTabChanged();

private:
    using Announcement = void (AppState::*)();

    // Every write checks the main thread; `caller` names the public method in the failure.
    template <typename Value>
    void assignIfChanged(Value& member, const Value& value, Announcement changed,
                         std::source_location caller = std::source_location::current())
    {
        mainThread_.check(caller);
        if (member == value) {
            return;
        }
        member = value;
        Q_EMIT(this->*changed)();
    }

    template <typename Value>
    void assignAndAnnounce(Value& member, const Value& value, Announcement changed,
                           std::source_location caller = std::source_location::current())
    {
        mainThread_.check(caller);
        member = value;
        Q_EMIT(this->*changed)();
    }

    template <typename Value, typename Mutation>
    void mutateInPlace(Value& member, Mutation&& mutation, Announcement changed,
                       std::source_location caller = std::source_location::current())
    {
        mainThread_.check(caller);
        std::forward<Mutation>(mutation)(member);
        Q_EMIT(this->*changed)();
    }

    SequenceChecker mainThread_;

    // Database and lifecycle flags
    DatabaseAvailabilityState databaseAvailability_ = DatabaseAvailabilityState::checking();
    bool databasePreparationInFlight_ = false;
    bool operationalBootstrapInProgress_ = false;
    bool hasCompletedOperationalBootstrap_ = false;
    bool isTerminationAdmissionSealed_ = false;
    // Library projection
    std::vector<DictationRecord> dictationRows_{};
    std::vector<MeetingRecord> meetingRows_{};
    std::map<std::int64_t, std::vector<std::string>> meetingParticipantLabelsByID_{};
    std::map<std::int64_t, std::vector<std::string>> searchResultParticipantLabelsByID_{};
    std::map<std::int64_t, MeetingCalendarContextSnapshot> meetingCalendarContextsByID_{};
    std::vector<SpeakerPersonSummary> speakerPeople_{};
    std::optional<std::string> selectedSpeakerProfileID_{};
    std::int64_t totalMeetingCount_ = 0;
    std::map<std::int64_t, std::int64_t> meetingCountsByFolder_{};
    // Per-meeting activity
    std::set<std::int64_t> retranscribingMeetingIDs_{};
    std::set<std::int64_t> autoRenamingMeetingIDs_{};
    std::map<std::int64_t, std::string> autoRenameErrorMessages_{};
    // Meeting selection and scheduled-meeting preparation
    std::optional<std::int64_t> selectedMeetingID_{};
    std::optional<MeetingRecord> selectedMeetingRecord_{};
    std::map<std::string, std::string> scheduledMeetingNotes_{};
    std::map<std::string, std::string> scheduledMeetingTemplates_{};
    std::optional<UnifiedCalendarEvent> scheduledEventPreview_{};
    // Folders and the meetings area
    std::vector<MeetingFolder> folders_{};
    std::optional<std::int64_t> selectedFolderID_{};
    MeetingsNavigationState meetingsNavigationState_ = MeetingsNavigationState::browser();
    // Sheets and settings hand-over
    bool isMeetingModesManagerPresented_ = false;
    bool isDictionaryManagerPresented_ = false;
    bool isShortcutsManagerPresented_ = false;
    std::optional<std::string> pendingSettingsPane_{};
    BackendOption selectedBackend_ = BackendOption::recommendedOption();
    BackendOption selectedMeetingTranscriptionBackend_ = BackendOption::recommendedOption();
    MeetingSummaryBackendOption selectedMeetingSummaryBackend_ = MeetingSummaryBackendOption::all().front();
    PostProcessorOption activePostProcessor_ = PostProcessorOption::defaultOption();
    // Library statistics
    DictationStats dictationStats_{};
    MeetingStats meetingStats_{};
    // Configuration copy and login item
    AppConfig config_{};
    LaunchAtLoginRegistrationState launchAtLoginRegistrationState_ = LaunchAtLoginRegistrationState::disabled;
    // Meeting recording status
    bool isMeetingRecording_ = false;
    bool isMeetingRecordingPaused_ = false;
    bool isMeetingStarting_ = false;
    std::optional<std::string> meetingStartStatus_{};
    std::optional<double> meetingStartProgress_{};
    std::string liveMeetingTranscript_{};
    std::optional<std::int64_t> liveMeetingTranscriptOwnerID_{};
    std::optional<ActiveMeetingAudioWarning> activeMeetingAudioWarning_{};
    // Dictation status
    DictationState dictationState_ = DictationState::idle;
    bool isVoiceNoteRecording_ = false;
    // ChatGPT credential (written only by publishChatGPTCredentialState)
    bool isChatGPTAuthenticated_ = false;
    bool isChatGPTCredentialCleanupPending_ = false;
    // Calendar
    std::set<std::string> hiddenCalendarEventIDs_{};
    std::vector<UnifiedCalendarEvent> upcomingCalendarEvents_{};
    std::vector<AvailableCalendar> availableEventKitCalendars_{};
    CalendarContactsAuthorizationState calendarContactsAuthorizationState_ = CalendarContactsAuthorizationState::notDetermined;
    // Software update
    GlintUpdateStatus glintUpdateStatus_ = GlintUpdateStatus::idle();
    std::optional<Date> glintLastCheckedAt_{};
    // Speech-model preparation
    std::optional<std::string> modelPreparationTitle_{};
    std::optional<std::string> modelPreparationDetail_{};
    std::optional<double> modelPreparationProgress_{};
    bool isModelPreparingAfterDownload_ = false;
    bool modelPreparationIsActive_ = false;
    bool modelPreparationIsComplete_ = false;
    // Dictation list paging and filter
    std::optional<std::int64_t> dictationProjectionLimit_{};
    std::optional<std::string> dictationFromDate_{};
    std::optional<std::string> dictationToDate_{};
    bool hasMoreDictations_ = true;
    // Search and tabs
    std::string searchQuery_{};
    std::vector<DictationRecord> searchResultDictations_{};
    std::vector<MeetingRecord> searchResultMeetings_{};
    std::optional<std::int64_t> searchHighlightIndex_{};
    bool focusSearchField_ = false;
    DashboardTab selectedTab_ = DashboardTab::meetings;
    DashboardTab tabBeforeSettings_ = DashboardTab::meetings;

    LaunchAtLoginRefreshGeneration launchAtLoginRefreshGeneration_;
    LibraryProviderTaskRegistry libraryProviderTasks_;
    ApplicationServiceTaskRegistry applicationServiceTasks_;
};

}  // namespace tandrel
