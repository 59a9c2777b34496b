#include "TandrelApp/AppShell/AppState.hpp"

namespace tandrel {

AppState::AppState(Executor& mainExecutor, QObject* parent)
    : QObject(parent), mainThread_(mainExecutor), libraryProviderTasks_(mainExecutor), applicationServiceTasks_(mainExecutor)
{
}

void AppState::setDatabaseAvailability(const DatabaseAvailabilityState& value) { assignIfChanged(databaseAvailability_, value, &AppState::databaseAvailabilityChanged); }
void AppState::setDatabasePreparationInFlight(bool value) { assignIfChanged(databasePreparationInFlight_, value, &AppState::databasePreparationInFlightChanged); }
void AppState::setOperationalBootstrapInProgress(bool value) { assignIfChanged(operationalBootstrapInProgress_, value, &AppState::operationalBootstrapInProgressChanged); }
void AppState::setHasCompletedOperationalBootstrap(bool value) { assignIfChanged(hasCompletedOperationalBootstrap_, value, &AppState::hasCompletedOperationalBootstrapChanged); }
void AppState::setIsTerminationAdmissionSealed(bool value) { assignIfChanged(isTerminationAdmissionSealed_, value, &AppState::isTerminationAdmissionSealedChanged); }
void AppState::setDictationRows(const std::vector<DictationRecord>& value) { assignAndAnnounce(dictationRows_, value, &AppState::dictationRowsChanged); }
void AppState::setMeetingRows(const std::vector<MeetingRecord>& value) { assignAndAnnounce(meetingRows_, value, &AppState::meetingRowsChanged); }
void AppState::setMeetingParticipantLabelsByID(const std::map<std::int64_t, std::vector<std::string>>& value) { assignIfChanged(meetingParticipantLabelsByID_, value, &AppState::meetingParticipantLabelsByIDChanged); }
void AppState::setSearchResultParticipantLabelsByID(const std::map<std::int64_t, std::vector<std::string>>& value) { assignIfChanged(searchResultParticipantLabelsByID_, value, &AppState::searchResultParticipantLabelsByIDChanged); }
void AppState::setMeetingCalendarContextsByID(const std::map<std::int64_t, MeetingCalendarContextSnapshot>& value) { assignIfChanged(meetingCalendarContextsByID_, value, &AppState::meetingCalendarContextsByIDChanged); }
void AppState::setSpeakerPeople(const std::vector<SpeakerPersonSummary>& value) { assignAndAnnounce(speakerPeople_, value, &AppState::speakerPeopleChanged); }
void AppState::setSelectedSpeakerProfileID(const std::optional<std::string>& value) { assignIfChanged(selectedSpeakerProfileID_, value, &AppState::selectedSpeakerProfileIDChanged); }
void AppState::setTotalMeetingCount(std::int64_t value) { assignIfChanged(totalMeetingCount_, value, &AppState::totalMeetingCountChanged); }
void AppState::setMeetingCountsByFolder(const std::map<std::int64_t, std::int64_t>& value) { assignIfChanged(meetingCountsByFolder_, value, &AppState::meetingCountsByFolderChanged); }
void AppState::setRetranscribingMeetingIDs(const std::set<std::int64_t>& value) { assignIfChanged(retranscribingMeetingIDs_, value, &AppState::retranscribingMeetingIDsChanged); }
void AppState::setAutoRenamingMeetingIDs(const std::set<std::int64_t>& value) { assignIfChanged(autoRenamingMeetingIDs_, value, &AppState::autoRenamingMeetingIDsChanged); }
void AppState::setAutoRenameErrorMessages(const std::map<std::int64_t, std::string>& value) { assignIfChanged(autoRenameErrorMessages_, value, &AppState::autoRenameErrorMessagesChanged); }
void AppState::setSelectedMeetingID(const std::optional<std::int64_t>& value) { assignIfChanged(selectedMeetingID_, value, &AppState::selectedMeetingIDChanged); }
void AppState::setSelectedMeetingRecord(const std::optional<MeetingRecord>& value) { assignAndAnnounce(selectedMeetingRecord_, value, &AppState::selectedMeetingRecordChanged); }
void AppState::setScheduledMeetingNotes(const std::map<std::string, std::string>& value) { assignIfChanged(scheduledMeetingNotes_, value, &AppState::scheduledMeetingNotesChanged); }
void AppState::setScheduledMeetingTemplates(const std::map<std::string, std::string>& value) { assignIfChanged(scheduledMeetingTemplates_, value, &AppState::scheduledMeetingTemplatesChanged); }
void AppState::setFolders(const std::vector<MeetingFolder>& value) { assignAndAnnounce(folders_, value, &AppState::foldersChanged); }
void AppState::setScheduledEventPreview(const std::optional<UnifiedCalendarEvent>& value) { assignIfChanged(scheduledEventPreview_, value, &AppState::scheduledEventPreviewChanged); }
std::optional<UnifiedCalendarEvent> AppState::visibleScheduledEventPreview() const
{
    return selectedTab_ == DashboardTab::meetings ? scheduledEventPreview_ : std::nullopt;
}
void AppState::setSelectedFolderID(const std::optional<std::int64_t>& value) { assignIfChanged(selectedFolderID_, value, &AppState::selectedFolderIDChanged); }
void AppState::setMeetingsNavigationState(const MeetingsNavigationState& value) { assignIfChanged(meetingsNavigationState_, value, &AppState::meetingsNavigationStateChanged); }
void AppState::setIsMeetingModesManagerPresented(bool value) { assignIfChanged(isMeetingModesManagerPresented_, value, &AppState::isMeetingModesManagerPresentedChanged); }
void AppState::setIsDictionaryManagerPresented(bool value) { assignIfChanged(isDictionaryManagerPresented_, value, &AppState::isDictionaryManagerPresentedChanged); }
void AppState::setIsShortcutsManagerPresented(bool value) { assignIfChanged(isShortcutsManagerPresented_, value, &AppState::isShortcutsManagerPresentedChanged); }
void AppState::setPendingSettingsPane(const std::optional<std::string>& value) { assignIfChanged(pendingSettingsPane_, value, &AppState::pendingSettingsPaneChanged); }
void AppState::setSelectedBackend(const BackendOption& value) { assignAndAnnounce(selectedBackend_, value, &AppState::selectedBackendChanged); }
void AppState::setSelectedMeetingTranscriptionBackend(const BackendOption& value) { assignAndAnnounce(selectedMeetingTranscriptionBackend_, value, &AppState::selectedMeetingTranscriptionBackendChanged); }
void AppState::setSelectedMeetingSummaryBackend(const MeetingSummaryBackendOption& value) { assignAndAnnounce(selectedMeetingSummaryBackend_, value, &AppState::selectedMeetingSummaryBackendChanged); }
void AppState::setActivePostProcessor(const PostProcessorOption& value) { assignIfChanged(activePostProcessor_, value, &AppState::activePostProcessorChanged); }
void AppState::setDictationStats(const DictationStats& value) { assignAndAnnounce(dictationStats_, value, &AppState::dictationStatsChanged); }
void AppState::setMeetingStats(const MeetingStats& value) { assignAndAnnounce(meetingStats_, value, &AppState::meetingStatsChanged); }
void AppState::setConfig(const AppConfig& value) { assignAndAnnounce(config_, value, &AppState::configChanged); }
void AppState::setLaunchAtLoginRegistrationState(LaunchAtLoginRegistrationState value) { assignIfChanged(launchAtLoginRegistrationState_, value, &AppState::launchAtLoginRegistrationStateChanged); }
void AppState::setIsMeetingRecording(bool value) { assignIfChanged(isMeetingRecording_, value, &AppState::isMeetingRecordingChanged); }
void AppState::setIsMeetingRecordingPaused(bool value) { assignIfChanged(isMeetingRecordingPaused_, value, &AppState::isMeetingRecordingPausedChanged); }
void AppState::setIsMeetingStarting(bool value) { assignIfChanged(isMeetingStarting_, value, &AppState::isMeetingStartingChanged); }
void AppState::setMeetingStartStatus(const std::optional<std::string>& value) { assignIfChanged(meetingStartStatus_, value, &AppState::meetingStartStatusChanged); }
void AppState::setMeetingStartProgress(const std::optional<double>& value) { assignIfChanged(meetingStartProgress_, value, &AppState::meetingStartProgressChanged); }
void AppState::setLiveMeetingTranscript(const std::string& value) { assignIfChanged(liveMeetingTranscript_, value, &AppState::liveMeetingTranscriptChanged); }
void AppState::setLiveMeetingTranscriptOwnerID(const std::optional<std::int64_t>& value) { assignIfChanged(liveMeetingTranscriptOwnerID_, value, &AppState::liveMeetingTranscriptOwnerIDChanged); }
void AppState::setActiveMeetingAudioWarning(const std::optional<ActiveMeetingAudioWarning>& value) { assignIfChanged(activeMeetingAudioWarning_, value, &AppState::activeMeetingAudioWarningChanged); }
void AppState::setDictationState(DictationState value) { assignIfChanged(dictationState_, value, &AppState::dictationStateChanged); }
void AppState::setIsVoiceNoteRecording(bool value) { assignIfChanged(isVoiceNoteRecording_, value, &AppState::isVoiceNoteRecordingChanged); }
void AppState::setIsChatGPTAuthenticated(bool value) { assignIfChanged(isChatGPTAuthenticated_, value, &AppState::isChatGPTAuthenticatedChanged); }
void AppState::setIsChatGPTCredentialCleanupPending(bool value) { assignIfChanged(isChatGPTCredentialCleanupPending_, value, &AppState::isChatGPTCredentialCleanupPendingChanged); }
void AppState::setHiddenCalendarEventIDs(const std::set<std::string>& value) { assignIfChanged(hiddenCalendarEventIDs_, value, &AppState::hiddenCalendarEventIDsChanged); }
void AppState::setUpcomingCalendarEvents(const std::vector<UnifiedCalendarEvent>& value) { assignIfChanged(upcomingCalendarEvents_, value, &AppState::upcomingCalendarEventsChanged); }
void AppState::setAvailableEventKitCalendars(const std::vector<AvailableCalendar>& value) { assignIfChanged(availableEventKitCalendars_, value, &AppState::availableEventKitCalendarsChanged); }
void AppState::setCalendarContactsAuthorizationState(CalendarContactsAuthorizationState value) { assignIfChanged(calendarContactsAuthorizationState_, value, &AppState::calendarContactsAuthorizationStateChanged); }
void AppState::setGlintUpdateStatus(const GlintUpdateStatus& value) { assignIfChanged(glintUpdateStatus_, value, &AppState::glintUpdateStatusChanged); }
void AppState::setGlintLastCheckedAt(const std::optional<Date>& value) { assignIfChanged(glintLastCheckedAt_, value, &AppState::glintLastCheckedAtChanged); }
void AppState::setModelPreparationTitle(const std::optional<std::string>& value) { assignIfChanged(modelPreparationTitle_, value, &AppState::modelPreparationTitleChanged); }
void AppState::setModelPreparationDetail(const std::optional<std::string>& value) { assignIfChanged(modelPreparationDetail_, value, &AppState::modelPreparationDetailChanged); }
void AppState::setModelPreparationProgress(const std::optional<double>& value) { assignIfChanged(modelPreparationProgress_, value, &AppState::modelPreparationProgressChanged); }
void AppState::setIsModelPreparingAfterDownload(bool value) { assignIfChanged(isModelPreparingAfterDownload_, value, &AppState::isModelPreparingAfterDownloadChanged); }
void AppState::setModelPreparationIsActive(bool value) { assignIfChanged(modelPreparationIsActive_, value, &AppState::modelPreparationIsActiveChanged); }
void AppState::setModelPreparationIsComplete(bool value) { assignIfChanged(modelPreparationIsComplete_, value, &AppState::modelPreparationIsCompleteChanged); }
void AppState::setDictationProjectionLimit(const std::optional<std::int64_t>& value) { assignIfChanged(dictationProjectionLimit_, value, &AppState::dictationProjectionLimitChanged); }
void AppState::setDictationFromDate(const std::optional<std::string>& value) { assignIfChanged(dictationFromDate_, value, &AppState::dictationFromDateChanged); }
void AppState::setDictationToDate(const std::optional<std::string>& value) { assignIfChanged(dictationToDate_, value, &AppState::dictationToDateChanged); }
void AppState::setHasMoreDictations(bool value) { assignIfChanged(hasMoreDictations_, value, &AppState::hasMoreDictationsChanged); }
void AppState::setSearchQuery(const std::string& value) { assignIfChanged(searchQuery_, value, &AppState::searchQueryChanged); }
void AppState::setSearchResultDictations(const std::vector<DictationRecord>& value) { assignAndAnnounce(searchResultDictations_, value, &AppState::searchResultDictationsChanged); }
void AppState::setSearchResultMeetings(const std::vector<MeetingRecord>& value) { assignAndAnnounce(searchResultMeetings_, value, &AppState::searchResultMeetingsChanged); }
void AppState::setSearchHighlightIndex(const std::optional<std::int64_t>& value) { assignIfChanged(searchHighlightIndex_, value, &AppState::searchHighlightIndexChanged); }
void AppState::setFocusSearchField(bool value) { assignIfChanged(focusSearchField_, value, &AppState::focusSearchFieldChanged); }
void AppState::setSelectedTab(DashboardTab value) { assignIfChanged(selectedTab_, value, &AppState::selectedTabChanged); }


void AppState::publishChatGPTCredentialState(const ChatGPTCredentialStatus& status)
{
    setIsChatGPTAuthenticated(status.isAuthenticated());
    setIsChatGPTCredentialCleanupPending(status.hasCredentialFailure());
}

void AppState::openSettings()
{
    if (selectedTab() != DashboardTab::settings) {
        tabBeforeSettings_ = selectedTab();
    }
    setSelectedTab(DashboardTab::settings);
}

void AppState::closeSettings()
{
    if (selectedTab() == DashboardTab::settings) {
        setSelectedTab(tabBeforeSettings_);
    }
}

std::optional<NavigationDestination> AppState::currentNavigationDestination() const
{
    if (!databaseAvailability().isAvailable()) {
        return std::nullopt;
    }
    if (selectedTab() == DashboardTab::settings) {
        return NavigationDestination::settings();
    }
    if (!searchQuery().empty()) {
        return NavigationDestination::search(searchQuery());
    }
    if (selectedTab() != DashboardTab::meetings) {
        return std::nullopt;
    }
    const MeetingsNavigationState navigation = meetingsNavigationState();
    switch (navigation.kind()) {
        case MeetingsNavigationState::Kind::document: return NavigationDestination::meetingDocument(*navigation.meetingID());
        case MeetingsNavigationState::Kind::browser: return NavigationDestination::meetingsHome();
        case MeetingsNavigationState::Kind::library: return NavigationDestination::meetingsLibrary();
        case MeetingsNavigationState::Kind::people: return NavigationDestination::people();
    }
    return std::nullopt;
}

std::optional<MeetingRecord> AppState::selectedMeeting() const
{
    const std::optional<std::int64_t> id = selectedMeetingID();
    if (!id) {
        return std::nullopt;
    }
    for (const MeetingRecord& meeting : meetingRows_) {
        if (meeting.id == *id) {
            return meeting;
        }
    }
    if (selectedMeetingRecord_ && selectedMeetingRecord_->id == *id) {
        return selectedMeetingRecord_;
    }
    return std::nullopt;
}

}  // namespace tandrel
