#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/AppConfigCodingKeys.hpp"

namespace tandrel {

namespace keys = AppConfigCodingKeys;

Json AppConfig::toJSON() const {
    Json object = Json::object();
    object[std::string(keys::dictationHotkey)] = encodeJSON(dictationHotkey);
    object[std::string(keys::computerUseHotkey)] = encodeJSON(computerUseHotkey);
    object[std::string(keys::enableComputerUseHotkey)] = encodeJSON(enableComputerUseHotkey);
    object[std::string(keys::meetingRecordingHotkey)] = encodeJSON(meetingRecordingHotkey);
    object[std::string(keys::enableMeetingRecordingHotkey)] = encodeJSON(enableMeetingRecordingHotkey);
    object[std::string(keys::computerUseHotkeyDefaultDisabledMigrationApplied)] = encodeJSON(computerUseHotkeyDefaultDisabledMigrationApplied);
    object[std::string(keys::enableComputerUsePlanner)] = encodeJSON(enableComputerUsePlanner);
    object[std::string(keys::computerUsePlannerModel)] = encodeJSON(computerUsePlannerModel);
    object[std::string(keys::computerUseTimeoutSeconds)] = encodeJSON(computerUseTimeoutSeconds);
    object[std::string(keys::sttBackend)] = encodeJSON(sttBackend);
    object[std::string(keys::sttModel)] = encodeJSON(sttModel);
    if (dictationInputDeviceUID) {
        object[std::string(keys::dictationInputDeviceUID)] = encodeJSON(*dictationInputDeviceUID);
    }
    object[std::string(keys::cohereLanguage)] = encodeJSON(cohereLanguage);
    object[std::string(keys::meetingTranscriptionBackend)] = encodeJSON(meetingTranscriptionBackend);
    object[std::string(keys::meetingTranscriptionModel)] = encodeJSON(meetingTranscriptionModel);
    object[std::string(keys::meetingSummaryBackend)] = encodeJSON(meetingSummaryBackend);
    object[std::string(keys::defaultMeetingTemplateID)] = encodeJSON(defaultMeetingTemplateID);
    object[std::string(keys::meetingModes)] = encodeJSON(meetingModes);
    object[std::string(keys::localAPIEnabled)] = encodeJSON(localAPIEnabled);
    object[std::string(keys::localAPIPort)] = encodeJSON(localAPIPort);
    object[std::string(keys::localAPIToken)] = encodeJSON(localAPIToken);
    object[std::string(keys::localAPIAllowControl)] = encodeJSON(localAPIAllowControl);
    object[std::string(keys::localAPIServeModels)] = encodeJSON(localAPIServeModels);
    object[std::string(keys::corvServerAddress)] = encodeJSON(corvServerAddress);
    object[std::string(keys::corvSyncEnabled)] = encodeJSON(corvSyncEnabled);
    object[std::string(keys::corvSpaceId)] = encodeJSON(corvSpaceId);
    object[std::string(keys::whisperModel)] = encodeJSON(whisperModel);
    object[std::string(keys::idleTimeout)] = encodeJSON(idleTimeout);
    object[std::string(keys::autoRecordMeetings)] = encodeJSON(autoRecordMeetings);
    object[std::string(keys::showScheduledMeetingNotifications)] = encodeJSON(showScheduledMeetingNotifications);
    object[std::string(keys::scheduledMeetingNotificationLeadTime)] = encodeJSON(scheduledMeetingNotificationLeadTime);
    object[std::string(keys::showMeetingDetectionNotification)] = encodeJSON(showMeetingDetectionNotification);
    object[std::string(keys::mutedMeetingDetectionAppBundleIDs)] = encodeJSON(mutedMeetingDetectionAppBundleIDs);
    object[std::string(keys::meetingRecordingSavePolicy)] = encodeJSON(meetingRecordingSavePolicy);
    object[std::string(keys::meetingAutoStopGraceSeconds)] = encodeJSON(meetingAutoStopGraceSeconds);
    object[std::string(keys::appearancePreference)] = encodeJSON(appearancePreference);
    object[std::string(keys::darkMode)] = encodeJSON(darkMode);
    object[std::string(keys::enableDoubleTapDictation)] = encodeJSON(enableDoubleTapDictation);
    object[std::string(keys::hotkeyTriggerThresholdMS)] = encodeJSON(hotkeyTriggerThresholdMS);
    object[std::string(keys::computerUseHotkeyTriggerThresholdMS)] = encodeJSON(computerUseHotkeyTriggerThresholdMS);
    object[std::string(keys::meetingRecordingHotkeyTriggerThresholdMS)] = encodeJSON(meetingRecordingHotkeyTriggerThresholdMS);
    object[std::string(keys::launchAtLogin)] = encodeJSON(launchAtLogin);
    object[std::string(keys::openDashboardOnLaunch)] = encodeJSON(openDashboardOnLaunch);
    object[std::string(keys::showFloatingIndicator)] = encodeJSON(showFloatingIndicator);
    object[std::string(keys::indicatorAnchor)] = encodeJSON(indicatorAnchor);
    if (dashboardWindowFrame) {
        object[std::string(keys::dashboardWindowFrame)] = encodeJSON(*dashboardWindowFrame);
    }
    if (indicatorOrigin) {
        object[std::string(keys::indicatorOrigin)] = encodeJSON(*indicatorOrigin);
    }
    object[std::string(keys::openAIAPIKey)] = encodeJSON(openAIAPIKey);
    object[std::string(keys::openRouterAPIKey)] = encodeJSON(openRouterAPIKey);
    object[std::string(keys::openAIModel)] = encodeJSON(openAIModel);
    object[std::string(keys::openRouterModel)] = encodeJSON(openRouterModel);
    object[std::string(keys::chatGPTModel)] = encodeJSON(chatGPTModel);
    object[std::string(keys::openAIReasoningEffort)] = encodeJSON(openAIReasoningEffort);
    object[std::string(keys::chatGPTReasoningEffort)] = encodeJSON(chatGPTReasoningEffort);
    object[std::string(keys::ollamaURL)] = encodeJSON(ollamaURL);
    object[std::string(keys::ollamaModel)] = encodeJSON(ollamaModel);
    object[std::string(keys::lmStudioURL)] = encodeJSON(lmStudioURL);
    object[std::string(keys::lmStudioModel)] = encodeJSON(lmStudioModel);
    object[std::string(keys::customLLMURL)] = encodeJSON(customLLMURL);
    object[std::string(keys::customLLMAPIKey)] = encodeJSON(customLLMAPIKey);
    object[std::string(keys::customLLMModel)] = encodeJSON(customLLMModel);
    object[std::string(keys::customLLMFormat)] = encodeJSON(customLLMFormat);
    object[std::string(keys::localLLMModel)] = encodeJSON(localLLMModel);
    object[std::string(keys::summaryModel)] = encodeJSON(summaryModel);
    object[std::string(keys::meetingSummaryModel)] = encodeJSON(meetingSummaryModel);
    object[std::string(keys::meetingAutoNotesPolicy)] = encodeJSON(meetingAutoNotesPolicy);
    if (meetingTranscriptEgressConsent) {
        object[std::string(keys::meetingTranscriptEgressConsent)] = encodeJSON(*meetingTranscriptEgressConsent);
    }
    if (meetingVisualContextEgressConsent) {
        object[std::string(keys::meetingVisualContextEgressConsent)] = encodeJSON(*meetingVisualContextEgressConsent);
    }
    object[std::string(keys::meetingCleanupModel)] = encodeJSON(meetingCleanupModel);
    object[std::string(keys::hasCompletedOnboarding)] = encodeJSON(hasCompletedOnboarding);
    object[std::string(keys::onboardingUseCase)] = encodeJSON(onboardingUseCase);
    object[std::string(keys::userName)] = encodeJSON(userName);
    object[std::string(keys::onboardingRole)] = encodeJSON(onboardingRole);
    if (onboardingSummaryChoice) {
        object[std::string(keys::onboardingSummaryChoice)] = encodeJSON(*onboardingSummaryChoice);
    }
    object[std::string(keys::customMeetingTemplates)] = encodeJSON(customMeetingTemplates);
    object[std::string(keys::customWords)] = encodeJSON(customWords);
    object[std::string(keys::folderOrder)] = encodeJSON(folderOrder);
    object[std::string(keys::soundEnabled)] = encodeJSON(soundEnabled);
    object[std::string(keys::pauseMediaDuringDictation)] = encodeJSON(pauseMediaDuringDictation);
    object[std::string(keys::muteSystemAudioDuringDictation)] = encodeJSON(muteSystemAudioDuringDictation);
    object[std::string(keys::recordingColorHex)] = encodeJSON(recordingColorHex);
    object[std::string(keys::appIcon)] = encodeJSON(appIcon);
    object[std::string(keys::pillGlassStyle)] = encodeJSON(pillGlassStyle);
    object[std::string(keys::recorderUIStyle)] = encodeJSON(recorderUIStyle);
    object[std::string(keys::showEqualizer)] = encodeJSON(showEqualizer);
    object[std::string(keys::showNextMeetingInMenuBar)] = encodeJSON(showNextMeetingInMenuBar);
    object[std::string(keys::lanternClockUnlocked)] = encodeJSON(lanternClockUnlocked);
    object[std::string(keys::lanternClockAudioClip)] = encodeJSON(lanternClockAudioClip);
    if (lanternClockCustomAudioPath) {
        object[std::string(keys::lanternClockCustomAudioPath)] = encodeJSON(*lanternClockCustomAudioPath);
    }
    object[std::string(keys::hiddenCalendarEventIDs)] = encodeJSON(hiddenCalendarEventIDs);
    object[std::string(keys::disabledCalendarIDs)] = encodeJSON(disabledCalendarIDs);
    object[std::string(keys::calendarContactEnrichmentEnabled)] = encodeJSON(calendarContactEnrichmentEnabled);
    object[std::string(keys::enablePostProcessor)] = encodeJSON(enablePostProcessor);
    object[std::string(keys::activePostProcessorId)] = encodeJSON(activePostProcessorId);
    object[std::string(keys::postProcessorSystemPrompt)] = encodeJSON(postProcessorSystemPrompt);
    object[std::string(keys::enableScreenContext)] = encodeJSON(enableScreenContext);
    object[std::string(keys::contextEgressSensitiveAppBundleIDs)] = encodeJSON(contextEgressSensitiveAppBundleIDs);
    if (computerUseEgressConsent) {
        object[std::string(keys::computerUseEgressConsent)] = encodeJSON(*computerUseEgressConsent);
    }
    object[std::string(keys::speakerIdentificationEnabled)] = encodeJSON(speakerIdentificationEnabled);
    object[std::string(keys::enableActiveSpeakerCapture)] = encodeJSON(enableActiveSpeakerCapture);
    object[std::string(keys::liveSpeakerLabels)] = encodeJSON(liveSpeakerLabels);
    object[std::string(keys::detectionTraceCapture)] = encodeJSON(detectionTraceCapture);
    object[std::string(keys::useCoreAudioTap)] = encodeJSON(useCoreAudioTap);
    object[std::string(keys::meetingHookEnabled)] = encodeJSON(meetingHookEnabled);
    object[std::string(keys::meetingHookPath)] = encodeJSON(meetingHookPath);
    object[std::string(keys::meetingHookTimeoutSeconds)] = encodeJSON(meetingHookTimeoutSeconds);
    object[std::string(keys::configSchemaVersion)] = encodeJSON(configSchemaVersion);
    for (const auto& [key, value] : {std::pair{keys::chatGPTOAuthIssuer, &chatGPTOAuthIssuer},
                                     std::pair{keys::chatGPTOAuthClientID, &chatGPTOAuthClientID},
                                     std::pair{keys::chatGPTOAuthAuthorizationParameters, &chatGPTOAuthAuthorizationParameters}}) {
        if (*value) {
            object[std::string(key)] = encodeJSON(**value);
        }
    }
    return object;
}

}  // namespace tandrel
