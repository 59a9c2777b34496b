#pragma once

#include <array>
#include <string_view>

namespace tandrel::AppConfigCodingKeys {

// The JSON key of every settings field, named like the field, in declaration order.
inline constexpr std::string_view dictationHotkey = "dictation_hotkey";
inline constexpr std::string_view computerUseHotkey = "computer_use_hotkey";
inline constexpr std::string_view enableComputerUseHotkey = "enable_computer_use_hotkey";
inline constexpr std::string_view meetingRecordingHotkey = "meeting_recording_hotkey";
inline constexpr std::string_view enableMeetingRecordingHotkey = "enable_meeting_recording_hotkey";
inline constexpr std::string_view computerUseHotkeyDefaultDisabledMigrationApplied = "computer_use_hotkey_default_disabled_migration_applied";
inline constexpr std::string_view enableComputerUsePlanner = "enable_computer_use_planner";
inline constexpr std::string_view computerUsePlannerModel = "computer_use_planner_model";
inline constexpr std::string_view computerUseTimeoutSeconds = "computer_use_timeout_seconds";
inline constexpr std::string_view sttBackend = "stt_backend";
inline constexpr std::string_view sttModel = "stt_model";
inline constexpr std::string_view dictationInputDeviceUID = "dictation_input_device_uid";
inline constexpr std::string_view cohereLanguage = "cohere_language";
inline constexpr std::string_view meetingTranscriptionBackend = "meeting_transcription_backend";
inline constexpr std::string_view meetingTranscriptionModel = "meeting_transcription_model";
inline constexpr std::string_view meetingSummaryBackend = "meeting_summary_backend";
inline constexpr std::string_view defaultMeetingTemplateID = "default_meeting_template_id";
inline constexpr std::string_view meetingModes = "meeting_modes";
inline constexpr std::string_view localAPIEnabled = "local_api_enabled";
inline constexpr std::string_view localAPIPort = "local_api_port";
inline constexpr std::string_view localAPIToken = "local_api_token";
inline constexpr std::string_view localAPIAllowControl = "local_api_allow_control";
inline constexpr std::string_view localAPIServeModels = "local_api_serve_models";
inline constexpr std::string_view corvServerAddress = "corv_server_address";
inline constexpr std::string_view corvSyncEnabled = "corv_sync_enabled";
inline constexpr std::string_view corvSpaceId = "corv_space_id";
inline constexpr std::string_view whisperModel = "whisper_model";
inline constexpr std::string_view idleTimeout = "idle_timeout";
inline constexpr std::string_view autoRecordMeetings = "auto_record_meetings";
inline constexpr std::string_view showScheduledMeetingNotifications = "show_scheduled_meeting_notifications";
inline constexpr std::string_view scheduledMeetingNotificationLeadTime = "scheduled_meeting_notification_lead_time";
inline constexpr std::string_view showMeetingDetectionNotification = "show_meeting_detection_notification";
inline constexpr std::string_view mutedMeetingDetectionAppBundleIDs = "muted_meeting_detection_app_bundle_ids";
inline constexpr std::string_view meetingRecordingSavePolicy = "meeting_recording_save_policy";
inline constexpr std::string_view meetingAutoStopGraceSeconds = "meeting_auto_stop_grace_seconds";
inline constexpr std::string_view appearancePreference = "appearance_preference";
inline constexpr std::string_view darkMode = "dark_mode";
inline constexpr std::string_view enableDoubleTapDictation = "enable_double_tap_dictation";
inline constexpr std::string_view hotkeyTriggerThresholdMS = "hotkey_trigger_threshold_ms";
inline constexpr std::string_view computerUseHotkeyTriggerThresholdMS = "computer_use_hotkey_trigger_threshold_ms";
inline constexpr std::string_view meetingRecordingHotkeyTriggerThresholdMS = "meeting_recording_hotkey_trigger_threshold_ms";
inline constexpr std::string_view launchAtLogin = "launch_at_login";
inline constexpr std::string_view openDashboardOnLaunch = "open_dashboard_on_launch";
inline constexpr std::string_view showFloatingIndicator = "show_floating_indicator";
inline constexpr std::string_view indicatorAnchor = "indicator_anchor";
inline constexpr std::string_view dashboardWindowFrame = "dashboard_window_frame";
inline constexpr std::string_view indicatorOrigin = "indicator_origin";
inline constexpr std::string_view openAIAPIKey = "openai_api_key";
inline constexpr std::string_view openRouterAPIKey = "openrouter_api_key";
inline constexpr std::string_view openAIModel = "openai_model";
inline constexpr std::string_view openRouterModel = "openrouter_model";
inline constexpr std::string_view chatGPTModel = "chatgpt_model";
inline constexpr std::string_view openAIReasoningEffort = "openai_reasoning_effort";
inline constexpr std::string_view chatGPTReasoningEffort = "chatgpt_reasoning_effort";
inline constexpr std::string_view ollamaURL = "ollama_url";
inline constexpr std::string_view ollamaModel = "ollama_model";
inline constexpr std::string_view lmStudioURL = "lmstudio_url";
inline constexpr std::string_view lmStudioModel = "lmstudio_model";
inline constexpr std::string_view customLLMURL = "custom_llm_url";
inline constexpr std::string_view customLLMAPIKey = "custom_llm_api_key";
inline constexpr std::string_view customLLMModel = "custom_llm_model";
inline constexpr std::string_view customLLMFormat = "custom_llm_format";
inline constexpr std::string_view localLLMModel = "local_llm_model";
inline constexpr std::string_view summaryModel = "summary_model";
inline constexpr std::string_view meetingSummaryModel = "meeting_summary_model";
inline constexpr std::string_view meetingAutoNotesPolicy = "meeting_auto_notes_policy";
inline constexpr std::string_view meetingTranscriptEgressConsent = "meeting_transcript_egress_consent";
inline constexpr std::string_view meetingVisualContextEgressConsent = "meeting_visual_context_egress_consent";
inline constexpr std::string_view meetingCleanupModel = "meeting_cleanup_model";
inline constexpr std::string_view hasCompletedOnboarding = "has_completed_onboarding";
inline constexpr std::string_view onboardingUseCase = "onboarding_use_case";
inline constexpr std::string_view userName = "user_name";
inline constexpr std::string_view onboardingRole = "onboarding_role";
inline constexpr std::string_view onboardingSummaryChoice = "onboarding_summary_choice";
inline constexpr std::string_view customMeetingTemplates = "custom_meeting_templates";
inline constexpr std::string_view customWords = "custom_words";
inline constexpr std::string_view folderOrder = "folder_order";
inline constexpr std::string_view soundEnabled = "sound_enabled";
inline constexpr std::string_view pauseMediaDuringDictation = "pause_media_during_dictation";
inline constexpr std::string_view muteSystemAudioDuringDictation = "mute_system_audio_during_dictation";
inline constexpr std::string_view recordingColorHex = "recording_color_hex";
inline constexpr std::string_view appIcon = "app_icon";
inline constexpr std::string_view pillGlassStyle = "pill_glass_style";
inline constexpr std::string_view recorderUIStyle = "recorder_ui_style";
inline constexpr std::string_view showEqualizer = "show_equalizer";
inline constexpr std::string_view showNextMeetingInMenuBar = "show_next_meeting_in_menu_bar";
inline constexpr std::string_view lanternClockUnlocked = "lantern_clock_unlocked";
inline constexpr std::string_view lanternClockAudioClip = "lantern_clock_audio_clip";
inline constexpr std::string_view lanternClockCustomAudioPath = "lantern_clock_custom_audio_path";
inline constexpr std::string_view hiddenCalendarEventIDs = "hidden_calendar_event_ids";
inline constexpr std::string_view disabledCalendarIDs = "disabled_calendar_ids";
inline constexpr std::string_view calendarContactEnrichmentEnabled = "calendar_contact_enrichment_enabled";
inline constexpr std::string_view enablePostProcessor = "enable_post_processor";
inline constexpr std::string_view activePostProcessorId = "active_post_processor_id";
inline constexpr std::string_view postProcessorSystemPrompt = "post_processor_system_prompt";
inline constexpr std::string_view enableScreenContext = "enable_screen_context";
inline constexpr std::string_view contextEgressSensitiveAppBundleIDs = "context_egress_sensitive_app_bundle_ids";
inline constexpr std::string_view computerUseEgressConsent = "computer_use_egress_consent";
inline constexpr std::string_view speakerIdentificationEnabled = "speaker_identification_enabled";
inline constexpr std::string_view enableActiveSpeakerCapture = "enable_active_speaker_capture";
inline constexpr std::string_view liveSpeakerLabels = "live_speaker_labels";
inline constexpr std::string_view detectionTraceCapture = "detection_trace_capture";
inline constexpr std::string_view useCoreAudioTap = "use_core_audio_tap";
inline constexpr std::string_view meetingHookEnabled = "meeting_hook_enabled";
inline constexpr std::string_view meetingHookPath = "meeting_hook_path";
inline constexpr std::string_view meetingHookTimeoutSeconds = "meeting_hook_timeout_seconds";
inline constexpr std::string_view configSchemaVersion = "config_schema_version";
inline constexpr std::string_view chatGPTOAuthIssuer = "chatgpt_oauth_issuer";
inline constexpr std::string_view chatGPTOAuthClientID = "chatgpt_oauth_client_id";
inline constexpr std::string_view chatGPTOAuthAuthorizationParameters = "chatgpt_oauth_authorization_parameters";

// Every key in declaration order: the order in which fields are written.
inline constexpr std::array<std::string_view, 110> all = {
    dictationHotkey,
    computerUseHotkey,
    enableComputerUseHotkey,
    meetingRecordingHotkey,
    enableMeetingRecordingHotkey,
    computerUseHotkeyDefaultDisabledMigrationApplied,
    enableComputerUsePlanner,
    computerUsePlannerModel,
    computerUseTimeoutSeconds,
    sttBackend,
    sttModel,
    dictationInputDeviceUID,
    cohereLanguage,
    meetingTranscriptionBackend,
    meetingTranscriptionModel,
    meetingSummaryBackend,
    defaultMeetingTemplateID,
    meetingModes,
    localAPIEnabled,
    localAPIPort,
    localAPIToken,
    localAPIAllowControl,
    localAPIServeModels,
    corvServerAddress,
    corvSyncEnabled,
    corvSpaceId,
    whisperModel,
    idleTimeout,
    autoRecordMeetings,
    showScheduledMeetingNotifications,
    scheduledMeetingNotificationLeadTime,
    showMeetingDetectionNotification,
    mutedMeetingDetectionAppBundleIDs,
    meetingRecordingSavePolicy,
    meetingAutoStopGraceSeconds,
    appearancePreference,
    darkMode,
    enableDoubleTapDictation,
    hotkeyTriggerThresholdMS,
    computerUseHotkeyTriggerThresholdMS,
    meetingRecordingHotkeyTriggerThresholdMS,
    launchAtLogin,
    openDashboardOnLaunch,
    showFloatingIndicator,
    indicatorAnchor,
    dashboardWindowFrame,
    indicatorOrigin,
    openAIAPIKey,
    openRouterAPIKey,
    openAIModel,
    openRouterModel,
    chatGPTModel,
    openAIReasoningEffort,
    chatGPTReasoningEffort,
    ollamaURL,
    ollamaModel,
    lmStudioURL,
    lmStudioModel,
    customLLMURL,
    customLLMAPIKey,
    customLLMModel,
    customLLMFormat,
    localLLMModel,
    summaryModel,
    meetingSummaryModel,
    meetingAutoNotesPolicy,
    meetingTranscriptEgressConsent,
    meetingVisualContextEgressConsent,
    meetingCleanupModel,
    hasCompletedOnboarding,
    onboardingUseCase,
    userName,
    onboardingRole,
    onboardingSummaryChoice,
    customMeetingTemplates,
    customWords,
    folderOrder,
    soundEnabled,
    pauseMediaDuringDictation,
    muteSystemAudioDuringDictation,
    recordingColorHex,
    appIcon,
    pillGlassStyle,
    recorderUIStyle,
    showEqualizer,
    showNextMeetingInMenuBar,
    lanternClockUnlocked,
    lanternClockAudioClip,
    lanternClockCustomAudioPath,
    hiddenCalendarEventIDs,
    disabledCalendarIDs,
    calendarContactEnrichmentEnabled,
    enablePostProcessor,
    activePostProcessorId,
    postProcessorSystemPrompt,
    enableScreenContext,
    contextEgressSensitiveAppBundleIDs,
    computerUseEgressConsent,
    speakerIdentificationEnabled,
    enableActiveSpeakerCapture,
    liveSpeakerLabels,
    detectionTraceCapture,
    useCoreAudioTap,
    meetingHookEnabled,
    meetingHookPath,
    meetingHookTimeoutSeconds,
    configSchemaVersion,
    chatGPTOAuthIssuer,
    chatGPTOAuthClientID,
    chatGPTOAuthAuthorizationParameters,
};

}  // namespace tandrel::AppConfigCodingKeys
