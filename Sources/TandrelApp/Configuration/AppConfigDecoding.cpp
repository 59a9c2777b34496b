#include <algorithm>
#include <array>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/AppConfigCodingKeys.hpp"
#include "TandrelApp/Configuration/CocoaError.hpp"
#include "TandrelApp/Configuration/OnboardingUseCase.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

namespace keys = AppConfigCodingKeys;

constexpr std::array<std::string_view, 14> cohereLanguages = {"en", "fr", "de", "es", "it", "pt", "nl",
                                                              "pl", "el", "ar", "ja", "zh", "vi", "ko"};

// The Cohere engine's language resolution: trimmed, lower-cased, one of its languages, else "en".
std::string resolvedCohereLanguage(const std::optional<std::string>& stored) {
    const std::string language = asciiLowercased(trimmedWhitespace(stored.value_or("")));
    const bool known = std::find(cohereLanguages.begin(), cohereLanguages.end(), language) != cohereLanguages.end();
    return known ? language : "en";
}

std::int64_t clampedHotkeyThreshold(std::int64_t milliseconds) {
    return std::clamp(milliseconds, AppConfig::minimumHotkeyThresholdMS, AppConfig::maximumHotkeyThresholdMS);
}

}  // namespace

AppConfig AppConfig::fromJSON(const Json& object) {
    if (!object.is_object()) {
        throw CocoaError::coderReadCorrupt();
    }
    const auto read = [&object](auto& field, std::string_view key) { return assignJSONMember(field, object, key); };
    AppConfig config;

    read(config.dictationHotkey, keys::dictationHotkey);
    if (!read(config.computerUseHotkey, keys::computerUseHotkey)) {
        // Never the dictation key: the right Option key when dictation took the right Command key.
        config.computerUseHotkey = config.dictationHotkey.keyCode == 54
                                       ? HotkeyConfig{61, "Right Option", std::nullopt, std::nullopt}
                                       : HotkeyConfig{54, "Right Cmd", std::nullopt, std::nullopt};
    }
    // Files written before the one-time switch-off have their computer-use hotkey switched off once.
    config.enableComputerUseHotkey = false;
    if (object.contains(keys::computerUseHotkeyDefaultDisabledMigrationApplied)) {
        read(config.enableComputerUseHotkey, keys::enableComputerUseHotkey);
    }
    read(config.meetingRecordingHotkey, keys::meetingRecordingHotkey);
    read(config.enableMeetingRecordingHotkey, keys::enableMeetingRecordingHotkey);
    config.computerUseHotkeyDefaultDisabledMigrationApplied = true;
    read(config.enableComputerUsePlanner, keys::enableComputerUsePlanner);
    read(config.computerUsePlannerModel, keys::computerUsePlannerModel);
    read(config.computerUseTimeoutSeconds, keys::computerUseTimeoutSeconds);
    read(config.sttBackend, keys::sttBackend);
    read(config.sttModel, keys::sttModel);
    config.dictationInputDeviceUID = decodeJSONMember<std::string>(object, keys::dictationInputDeviceUID);
    config.cohereLanguage = resolvedCohereLanguage(decodeJSONMember<std::string>(object, keys::cohereLanguage));
    config.meetingTranscriptionBackend =
        decodeJSONMember<std::string>(object, keys::meetingTranscriptionBackend).value_or(config.sttBackend);
    config.meetingTranscriptionModel =
        decodeJSONMember<std::string>(object, keys::meetingTranscriptionModel).value_or(config.sttModel);
    read(config.meetingSummaryBackend, keys::meetingSummaryBackend);
    read(config.defaultMeetingTemplateID, keys::defaultMeetingTemplateID);
    read(config.meetingModes, keys::meetingModes);
    read(config.localAPIEnabled, keys::localAPIEnabled);
    read(config.localAPIPort, keys::localAPIPort);
    read(config.localAPIToken, keys::localAPIToken);
    read(config.localAPIAllowControl, keys::localAPIAllowControl);
    read(config.localAPIServeModels, keys::localAPIServeModels);
    read(config.corvServerAddress, keys::corvServerAddress);
    read(config.corvSyncEnabled, keys::corvSyncEnabled);
    read(config.corvSpaceId, keys::corvSpaceId);
    read(config.whisperModel, keys::whisperModel);
    read(config.idleTimeout, keys::idleTimeout);
    read(config.autoRecordMeetings, keys::autoRecordMeetings);

    // The detection prompt is read first; the scheduled reminders follow it when they cannot be read.
    read(config.showMeetingDetectionNotification, keys::showMeetingDetectionNotification);
    config.showScheduledMeetingNotifications =
        decodeJSONMember<bool>(object, keys::showScheduledMeetingNotifications).value_or(config.showMeetingDetectionNotification);
    read(config.scheduledMeetingNotificationLeadTime, keys::scheduledMeetingNotificationLeadTime);

    read(config.mutedMeetingDetectionAppBundleIDs, keys::mutedMeetingDetectionAppBundleIDs);
    config.meetingRecordingSavePolicy =
        decodeJSONMember<MeetingRecordingSavePolicy>(object, keys::meetingRecordingSavePolicy)
            .value_or(MeetingRecordingSavePolicy::never);
    read(config.meetingAutoStopGraceSeconds, keys::meetingAutoStopGraceSeconds);

    const auto appearance = decodeJSONMember<AppearancePreference>(object, keys::appearancePreference);
    const auto darkMode = decodeJSONMember<bool>(object, keys::darkMode);
    if (appearance) {
        config.appearancePreference = *appearance;
        config.darkMode = *appearance == AppearancePreference::light  ? false
                          : *appearance == AppearancePreference::dark ? true
                                                                      : darkMode.value_or(true);
    } else if (darkMode) {
        config.appearancePreference = *darkMode ? AppearancePreference::dark : AppearancePreference::light;
        config.darkMode = *darkMode;
    }

    read(config.enableDoubleTapDictation, keys::enableDoubleTapDictation);
    config.hotkeyTriggerThresholdMS =
        clampedHotkeyThreshold(decodeJSONMember<std::int64_t>(object, keys::hotkeyTriggerThresholdMS).value_or(250));
    config.computerUseHotkeyTriggerThresholdMS = clampedHotkeyThreshold(
        decodeJSONMember<std::int64_t>(object, keys::computerUseHotkeyTriggerThresholdMS).value_or(config.hotkeyTriggerThresholdMS));
    config.meetingRecordingHotkeyTriggerThresholdMS = clampedHotkeyThreshold(
        decodeJSONMember<std::int64_t>(object, keys::meetingRecordingHotkeyTriggerThresholdMS).value_or(600));
    read(config.launchAtLogin, keys::launchAtLogin);
    read(config.openDashboardOnLaunch, keys::openDashboardOnLaunch);
    read(config.showFloatingIndicator, keys::showFloatingIndicator);
    if (!read(config.indicatorAnchor, keys::indicatorAnchor)) {
        const bool hasOrigin = decodeJSONMember<CGPointCodable>(object, keys::indicatorOrigin).has_value();
        config.indicatorAnchor = hasOrigin ? IndicatorAnchor::custom : IndicatorAnchor::midTrailing;
    }
    config.dashboardWindowFrame = decodeJSONMember<WindowFrame>(object, keys::dashboardWindowFrame);
    config.indicatorOrigin = decodeJSONMember<CGPointCodable>(object, keys::indicatorOrigin);
    read(config.openAIAPIKey, keys::openAIAPIKey);
    read(config.openRouterAPIKey, keys::openRouterAPIKey);
    read(config.openAIModel, keys::openAIModel);
    read(config.openRouterModel, keys::openRouterModel);
    read(config.chatGPTModel, keys::chatGPTModel);
    read(config.openAIReasoningEffort, keys::openAIReasoningEffort);
    read(config.chatGPTReasoningEffort, keys::chatGPTReasoningEffort);
    read(config.ollamaURL, keys::ollamaURL);
    read(config.ollamaModel, keys::ollamaModel);
    read(config.lmStudioURL, keys::lmStudioURL);
    read(config.lmStudioModel, keys::lmStudioModel);
    read(config.customLLMURL, keys::customLLMURL);
    read(config.customLLMAPIKey, keys::customLLMAPIKey);
    read(config.customLLMModel, keys::customLLMModel);
    read(config.customLLMFormat, keys::customLLMFormat);
    if (config.customLLMFormat != "openai" && config.customLLMFormat != "anthropic") {
        config.customLLMFormat = "openai";
    }
    read(config.localLLMModel, keys::localLLMModel);
    read(config.summaryModel, keys::summaryModel);
    read(config.meetingSummaryModel, keys::meetingSummaryModel);
    read(config.meetingAutoNotesPolicy, keys::meetingAutoNotesPolicy);
    config.meetingTranscriptEgressConsent = decodeJSONMember<EgressConsentRecord>(object, keys::meetingTranscriptEgressConsent);
    config.meetingVisualContextEgressConsent =
        decodeJSONMember<EgressConsentRecord>(object, keys::meetingVisualContextEgressConsent);
    read(config.meetingCleanupModel, keys::meetingCleanupModel);
    read(config.hasCompletedOnboarding, keys::hasCompletedOnboarding);
    const auto useCase = decodeJSONMember<std::string>(object, keys::onboardingUseCase);
    if (useCase && fromRawValue<OnboardingUseCase>(*useCase)) {
        config.onboardingUseCase = *useCase;
    } else {
        config.onboardingUseCase =
            std::string(rawValue(config.hasCompletedOnboarding ? OnboardingUseCase::dictationAndMeetings : OnboardingUseCase::dictation));
    }
    read(config.userName, keys::userName);
    read(config.onboardingRole, keys::onboardingRole);
    config.onboardingSummaryChoice = decodeJSONMember<std::string>(object, keys::onboardingSummaryChoice);
    read(config.customMeetingTemplates, keys::customMeetingTemplates);
    read(config.customWords, keys::customWords);
    read(config.folderOrder, keys::folderOrder);
    read(config.soundEnabled, keys::soundEnabled);
    read(config.pauseMediaDuringDictation, keys::pauseMediaDuringDictation);
    read(config.muteSystemAudioDuringDictation, keys::muteSystemAudioDuringDictation);
    read(config.recordingColorHex, keys::recordingColorHex);
    read(config.appIcon, keys::appIcon);
    read(config.pillGlassStyle, keys::pillGlassStyle);
    read(config.recorderUIStyle, keys::recorderUIStyle);
    read(config.showEqualizer, keys::showEqualizer);
    read(config.showNextMeetingInMenuBar, keys::showNextMeetingInMenuBar);
    read(config.lanternClockUnlocked, keys::lanternClockUnlocked);
    read(config.lanternClockAudioClip, keys::lanternClockAudioClip);
    config.lanternClockCustomAudioPath = decodeJSONMember<std::string>(object, keys::lanternClockCustomAudioPath);
    read(config.hiddenCalendarEventIDs, keys::hiddenCalendarEventIDs);
    read(config.disabledCalendarIDs, keys::disabledCalendarIDs);
    read(config.calendarContactEnrichmentEnabled, keys::calendarContactEnrichmentEnabled);
    read(config.enablePostProcessor, keys::enablePostProcessor);
    read(config.activePostProcessorId, keys::activePostProcessorId);
    read(config.postProcessorSystemPrompt, keys::postProcessorSystemPrompt);
    read(config.enableScreenContext, keys::enableScreenContext);
    read(config.contextEgressSensitiveAppBundleIDs, keys::contextEgressSensitiveAppBundleIDs);
    config.computerUseEgressConsent = decodeJSONMember<EgressConsentRecord>(object, keys::computerUseEgressConsent);
    read(config.speakerIdentificationEnabled, keys::speakerIdentificationEnabled);
    read(config.enableActiveSpeakerCapture, keys::enableActiveSpeakerCapture);
    read(config.liveSpeakerLabels, keys::liveSpeakerLabels);
    read(config.detectionTraceCapture, keys::detectionTraceCapture);
    read(config.useCoreAudioTap, keys::useCoreAudioTap);
    read(config.meetingHookEnabled, keys::meetingHookEnabled);
    read(config.meetingHookPath, keys::meetingHookPath);
    read(config.meetingHookTimeoutSeconds, keys::meetingHookTimeoutSeconds);
    read(config.configSchemaVersion, keys::configSchemaVersion);
    config.chatGPTOAuthIssuer = decodeJSONMember<std::string>(object, keys::chatGPTOAuthIssuer);
    config.chatGPTOAuthClientID = decodeJSONMember<std::string>(object, keys::chatGPTOAuthClientID);
    config.chatGPTOAuthAuthorizationParameters = decodeJSONMember<std::string>(object, keys::chatGPTOAuthAuthorizationParameters);
    return config;
}

}  // namespace tandrel
