#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TandrelApp/Configuration/AppearancePreference.hpp"
#include "TandrelApp/Configuration/CustomWord.hpp"
#include "TandrelApp/Configuration/EgressConsentRecord.hpp"
#include "TandrelApp/Configuration/HotkeyConfig.hpp"
#include "TandrelApp/Configuration/IndicatorAnchor.hpp"
#include "TandrelApp/Configuration/JSONCoding.hpp"
#include "TandrelApp/Configuration/MeetingMode.hpp"
#include "TandrelApp/Configuration/ScheduledMeetingNotificationLeadTime.hpp"
#include "TandrelApp/Configuration/WindowFrame.hpp"
#include "TandrelApp/Templates/CustomMeetingTemplate.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecordingSavePolicy.hpp"

namespace tandrel {

// The one record of every user setting, stored as the JSON object of "config.json" (keys in
// AppConfigCodingKeys). A plain value: every holder has its own copy; safe to copy to any thread.
// It has no equality: code that must know whether a setting changed compares the fields it cares
// about. The four credential fields never reach the file; the configuration store keeps them in the
// secure credential store.
struct AppConfig {
    static constexpr std::int64_t currentSchemaVersion = 3;
    static constexpr std::int64_t minimumHotkeyThresholdMS = 50;
    static constexpr std::int64_t maximumHotkeyThresholdMS = 2000;

    HotkeyConfig dictationHotkey{61, "Right Option", std::nullopt, std::nullopt};
    HotkeyConfig computerUseHotkey{54, "Right Cmd", std::nullopt, std::nullopt};
    bool enableComputerUseHotkey = false;
    HotkeyConfig meetingRecordingHotkey{HotkeyConfig::combinationKeyCodeMarker, "⌘⇧R",
                                        HotkeyConfig::commandModifier | HotkeyConfig::shiftModifier, 15};
    bool enableMeetingRecordingHotkey = false;
    bool computerUseHotkeyDefaultDisabledMigrationApplied = true;
    bool enableComputerUsePlanner = false;
    std::string computerUsePlannerModel;
    std::int64_t computerUseTimeoutSeconds = 120;
    std::string sttBackend = "sonvik";
    std::string sttModel = "FluidInference/parakeet-tdt-0.6b-v3-coreml";
    std::optional<std::string> dictationInputDeviceUID;
    std::string cohereLanguage = "en";
    std::string meetingTranscriptionBackend = "sonvik";
    std::string meetingTranscriptionModel = "FluidInference/parakeet-tdt-0.6b-v3-coreml";
    std::string meetingSummaryBackend = "chatgpt";
    std::string defaultMeetingTemplateID = "auto";
    std::vector<MeetingMode> meetingModes;
    bool localAPIEnabled = false;
    std::int64_t localAPIPort = 8737;
    std::string localAPIToken;  // credential
    bool localAPIAllowControl = true;
    bool localAPIServeModels = false;
    std::string corvServerAddress;
    bool corvSyncEnabled = false;
    std::string corvSpaceId;
    std::string whisperModel = "FluidInference/parakeet-tdt-0.6b-v3-coreml";
    double idleTimeout = 120.0;
    bool autoRecordMeetings = false;
    bool showScheduledMeetingNotifications = true;
    ScheduledMeetingNotificationLeadTime scheduledMeetingNotificationLeadTime = ScheduledMeetingNotificationLeadTime::atStart;
    bool showMeetingDetectionNotification = true;
    std::vector<std::string> mutedMeetingDetectionAppBundleIDs;
    MeetingRecordingSavePolicy meetingRecordingSavePolicy = MeetingRecordingSavePolicy::prompt;
    double meetingAutoStopGraceSeconds = 120.0;
    AppearancePreference appearancePreference = AppearancePreference::system;
    bool darkMode = true;
    bool enableDoubleTapDictation = true;
    std::int64_t hotkeyTriggerThresholdMS = 250;
    std::int64_t computerUseHotkeyTriggerThresholdMS = 250;
    std::int64_t meetingRecordingHotkeyTriggerThresholdMS = 600;
    bool launchAtLogin = false;
    bool openDashboardOnLaunch = true;
    bool showFloatingIndicator = true;
    IndicatorAnchor indicatorAnchor = IndicatorAnchor::midTrailing;
    std::optional<WindowFrame> dashboardWindowFrame;
    std::optional<CGPointCodable> indicatorOrigin;
    std::string openAIAPIKey;      // credential
    std::string openRouterAPIKey;  // credential
    std::string openAIModel;
    std::string openRouterModel;
    std::string chatGPTModel;
    std::string openAIReasoningEffort;
    std::string chatGPTReasoningEffort;
    std::string ollamaURL = "http://localhost:11434";
    std::string ollamaModel = "qwen3.5";
    std::string lmStudioURL = "http://localhost:1234";
    std::string lmStudioModel;
    std::string customLLMURL;
    std::string customLLMAPIKey;  // credential
    std::string customLLMModel;
    std::string customLLMFormat = "openai";
    std::string localLLMModel = "qwen25-3b-instruct";
    std::string summaryModel;
    std::string meetingSummaryModel;
    std::string meetingAutoNotesPolicy = "local_only";
    std::optional<EgressConsentRecord> meetingTranscriptEgressConsent;
    std::optional<EgressConsentRecord> meetingVisualContextEgressConsent;
    std::string meetingCleanupModel;
    bool hasCompletedOnboarding = false;
    std::string onboardingUseCase = "dictation";
    std::string userName;
    std::string onboardingRole;
    std::optional<std::string> onboardingSummaryChoice;
    std::vector<CustomMeetingTemplate> customMeetingTemplates;
    std::vector<CustomWord> customWords = defaultCustomWords();
    std::vector<std::int64_t> folderOrder;
    bool soundEnabled = true;
    bool pauseMediaDuringDictation = false;
    bool muteSystemAudioDuringDictation = false;
    std::string recordingColorHex = "1e1e2e";
    std::string appIcon = "2e-charcoal-yellow";
    std::string pillGlassStyle = "lens";
    std::string recorderUIStyle = "notch";
    bool showEqualizer = false;
    bool showNextMeetingInMenuBar = true;
    bool lanternClockUnlocked = false;
    std::string lanternClockAudioClip = "bbc_world_news";
    std::optional<std::string> lanternClockCustomAudioPath;
    std::vector<std::string> hiddenCalendarEventIDs;
    std::vector<std::string> disabledCalendarIDs;
    bool calendarContactEnrichmentEnabled = false;
    bool enablePostProcessor = false;
    std::string activePostProcessorId = "qwen35-postproc-v3";
    std::string postProcessorSystemPrompt = std::string(defaultPostProcessorSystemPrompt);
    bool enableScreenContext = false;
    std::vector<std::string> contextEgressSensitiveAppBundleIDs;
    std::optional<EgressConsentRecord> computerUseEgressConsent;
    bool speakerIdentificationEnabled = false;
    bool enableActiveSpeakerCapture = false;
    bool liveSpeakerLabels = false;
    bool detectionTraceCapture = false;
    bool useCoreAudioTap = true;
    bool meetingHookEnabled = false;
    std::string meetingHookPath;
    std::int64_t meetingHookTimeoutSeconds = 30;
    std::int64_t configSchemaVersion = currentSchemaVersion;
    // The ChatGPT identity provider's values; absent, the provider's own defaults apply.
    std::optional<std::string> chatGPTOAuthIssuer;
    std::optional<std::string> chatGPTOAuthClientID;
    // The extra query items of the authorisation address, as "name=value&name=value".
    std::optional<std::string> chatGPTOAuthAuthorizationParameters;

    static const std::string_view defaultPostProcessorSystemPrompt;

    // The default dictionary: one entry "vell oro" → "Velloro" with a new identifier each time.
    static std::vector<CustomWord> defaultCustomWords();

    // The JSON keys of the four credentials, which no settings file ever holds.
    static const std::set<std::string_view>& protectedCredentialCodingKeys();

    // Reads a record key by key: a key that is absent or unreadable keeps its fallback (mostly the
    // default, for a few keys another value). Throws CocoaError::coderReadCorrupt only when `object`
    // is not a JSON object.
    static AppConfig fromJSON(const Json& object);
    // Every field under its key; the optional fields only when set. Neither validates nor normalises.
    Json toJSON() const;

    // One step of the file layout: entry i brings a file from version i to i + 1.
    struct SchemaMigration {
        std::string_view name;
        void (*apply)(Json& object);
    };
    static const std::vector<SchemaMigration>& schemaMigrations();
    // Brings a raw settings object up to the current layout before it is read. Never fails; a
    // missing, non-integer or non-positive version counts as 0.
    static void migrateRaw(Json& object);

    // The bytes to store for encoded settings: the credential keys removed, pretty-printed with
    // sorted keys. Throws CocoaError::coderReadCorrupt for bytes that are not JSON and
    // CocoaError::coderInvalidValue for JSON that is not an object or cannot be written.
    static std::string redactedPersistenceData(std::string_view encoded);
};

// The settings as the configuration store's encoder writes them: pretty-printed with sorted keys.
std::string encodedAppConfig(const AppConfig& config);

}  // namespace tandrel
