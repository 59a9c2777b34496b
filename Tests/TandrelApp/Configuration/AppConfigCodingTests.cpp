#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/AppConfigCodingKeys.hpp"
#include "TandrelApp/Configuration/CocoaError.hpp"
#include "TandrelApp/Configuration/PrettyJSONWriter.hpp"

namespace tandrel {
namespace {

AppConfig decoded(const char* json) { return AppConfig::fromJSON(Json::parse(json)); }

// Two records are the same settings when they encode alike once their default words share an id.
Json comparableJSON(AppConfig config) {
    for (auto& word : config.customWords) {
        word.id = "00000000-0000-0000-0000-000000000000";
    }
    return config.toJSON();
}

TEST(AppConfigDefaults, DefaultRecordsDifferOnlyInTheirWordIdentifier) {
    const AppConfig first;
    const AppConfig second;
    EXPECT_NE(first.customWords.at(0).id, second.customWords.at(0).id);
    EXPECT_EQ(comparableJSON(first), comparableJSON(second));
    ASSERT_EQ(first.customWords.size(), 1u);
    EXPECT_EQ(first.customWords[0].word, "vell oro");
    EXPECT_EQ(first.customWords[0].replacement, "Velloro");
    EXPECT_EQ(AppConfig::defaultPostProcessorSystemPrompt.size(), 543u);
}

TEST(AppConfigDefaults, HotkeysAreRightOptionRightCommandAndCommandShiftR) {
    const AppConfig config;
    EXPECT_EQ(config.dictationHotkey, (HotkeyConfig{61, "Right Option", std::nullopt, std::nullopt}));
    EXPECT_EQ(config.computerUseHotkey, (HotkeyConfig{54, "Right Cmd", std::nullopt, std::nullopt}));
    EXPECT_EQ(config.meetingRecordingHotkey, (HotkeyConfig{65535, "⌘⇧R", 1179648, 15}));
    EXPECT_EQ(config.meetingRecordingHotkey.label, HotkeyConfig::combinationLabel(1179648, 15));
    EXPECT_EQ(config.localAPIToken, "");
}

TEST(AppConfigDecoding, EmptyObjectReadsAsTheDefaultsExceptTheSavePolicy) {
    const AppConfig read = decoded("{}");
    AppConfig expected;
    expected.meetingRecordingSavePolicy = MeetingRecordingSavePolicy::never;
    EXPECT_EQ(comparableJSON(read), comparableJSON(expected));
    EXPECT_FALSE(read.enableComputerUseHotkey);
    EXPECT_EQ(read.onboardingUseCase, "dictation");
    ASSERT_EQ(read.customWords.size(), 1u);
    EXPECT_EQ(read.customWords[0].word, "vell oro");
    EXPECT_EQ(read.configSchemaVersion, 3);
    EXPECT_EQ(AppConfig().meetingRecordingSavePolicy, MeetingRecordingSavePolicy::prompt);
}

TEST(AppConfigDecoding, OnlyAnObjectCanBeRead) {
    for (const char* notAnObject : {"[]", "3", "\"config\"", "null"}) {
        EXPECT_THROW(decoded(notAnObject), CocoaError) << notAnObject;
    }
}

TEST(AppConfigDecoding, KeysWithTheirOwnFallbacks) {
    struct Case {
        const char* json;
        std::function<bool(const AppConfig&)> holds;
    };
    const Case cases[] = {
        {R"({"has_completed_onboarding": true})", [](const auto& c) { return c.onboardingUseCase == "dictation_and_meetings"; }},
        {R"({"has_completed_onboarding": true, "onboarding_use_case": "meetings"})", [](const auto& c) { return c.onboardingUseCase == "meetings"; }},
        {R"({"onboarding_use_case": "Meetings"})", [](const auto& c) { return c.onboardingUseCase == "dictation"; }},
        {R"({"dictation_hotkey": {"keyCode": 54, "label": "Right Cmd"}})",
         [](const auto& c) { return c.computerUseHotkey == HotkeyConfig{61, "Right Option", std::nullopt, std::nullopt}; }},
        {R"({"dictation_hotkey": {"keyCode": 54}})",
         [](const auto& c) { return c.dictationHotkey.keyCode == 61 && c.computerUseHotkey.keyCode == 54; }},
        {R"({"enable_computer_use_hotkey": true})", [](const auto& c) { return !c.enableComputerUseHotkey; }},
        {R"({"enable_computer_use_hotkey": true, "computer_use_hotkey_default_disabled_migration_applied": "any"})",
         [](const auto& c) { return c.enableComputerUseHotkey && c.computerUseHotkeyDefaultDisabledMigrationApplied; }},
        {R"({"computer_use_hotkey_default_disabled_migration_applied": false})",
         [](const auto& c) { return c.computerUseHotkeyDefaultDisabledMigrationApplied; }},
        {R"({"hotkey_trigger_threshold_ms": 10})",
         [](const auto& c) { return c.hotkeyTriggerThresholdMS == 50 && c.computerUseHotkeyTriggerThresholdMS == 50; }},
        {R"({"hotkey_trigger_threshold_ms": 5000, "meeting_recording_hotkey_trigger_threshold_ms": 1})",
         [](const auto& c) {
             return c.hotkeyTriggerThresholdMS == 2000 && c.computerUseHotkeyTriggerThresholdMS == 2000 &&
                    c.meetingRecordingHotkeyTriggerThresholdMS == 50;
         }},
        {R"({"hotkey_trigger_threshold_ms": 300, "computer_use_hotkey_trigger_threshold_ms": 9000})",
         [](const auto& c) { return c.hotkeyTriggerThresholdMS == 300 && c.computerUseHotkeyTriggerThresholdMS == 2000; }},
        {R"({"dark_mode": false})", [](const auto& c) { return c.appearancePreference == AppearancePreference::light && !c.darkMode; }},
        {R"({"dark_mode": true})", [](const auto& c) { return c.appearancePreference == AppearancePreference::dark && c.darkMode; }},
        {R"({"appearance_preference": "dark", "dark_mode": false})", [](const auto& c) { return c.darkMode; }},
        {R"({"appearance_preference": "light", "dark_mode": true})", [](const auto& c) { return !c.darkMode; }},
        {R"({"appearance_preference": "system", "dark_mode": false})",
         [](const auto& c) { return c.appearancePreference == AppearancePreference::system && !c.darkMode; }},
        {R"({"appearance_preference": "sepia"})", [](const auto& c) { return c.appearancePreference == AppearancePreference::system && c.darkMode; }},
        {R"({"indicator_origin": [10, 20]})",
         [](const auto& c) { return c.indicatorAnchor == IndicatorAnchor::custom && c.indicatorOrigin == CGPointCodable{10, 20}; }},
        {R"({"indicator_origin": {"x": 10, "y": 20}})",
         [](const auto& c) { return c.indicatorAnchor == IndicatorAnchor::custom && c.indicatorOrigin == CGPointCodable{10, 20}; }},
        {R"({"indicator_origin": "10,20"})", [](const auto& c) { return c.indicatorAnchor == IndicatorAnchor::midTrailing && !c.indicatorOrigin; }},
        {R"({"indicator_anchor": "top_center", "indicator_origin": [1, 2]})", [](const auto& c) { return c.indicatorAnchor == IndicatorAnchor::topCenter; }},
        {R"({"custom_llm_format": "Anthropic"})", [](const auto& c) { return c.customLLMFormat == "openai"; }},
        {R"({"custom_llm_format": "anthropic"})", [](const auto& c) { return c.customLLMFormat == "anthropic"; }},
        {R"({"cohere_language": " FR "})", [](const auto& c) { return c.cohereLanguage == "fr"; }},
        {R"({"cohere_language": "xx"})", [](const auto& c) { return c.cohereLanguage == "en"; }},
        {R"({"stt_backend": "whisper", "stt_model": "tiny"})",
         [](const auto& c) { return c.meetingTranscriptionBackend == "whisper" && c.meetingTranscriptionModel == "tiny"; }},
        {R"({"stt_backend": "whisper", "meeting_transcription_backend": 4})", [](const auto& c) { return c.meetingTranscriptionBackend == "whisper"; }},
        {R"({"show_meeting_detection_notification": false})",
         [](const auto& c) { return !c.showMeetingDetectionNotification && !c.showScheduledMeetingNotifications; }},
        {R"({"show_meeting_detection_notification": false, "show_scheduled_meeting_notifications": true})",
         [](const auto& c) { return c.showScheduledMeetingNotifications; }},
        {R"({"meeting_recording_save_policy": "always"})", [](const auto& c) { return c.meetingRecordingSavePolicy == MeetingRecordingSavePolicy::always; }},
        {R"({"meeting_recording_save_policy": "sometimes"})", [](const auto& c) { return c.meetingRecordingSavePolicy == MeetingRecordingSavePolicy::never; }},
        {R"({"custom_words": []})", [](const auto& c) { return c.customWords.empty(); }},
        {R"({"custom_words": [{"word": "a"}, {"replacement": "b"}]})", [](const auto& c) { return c.customWords.size() == 1 && c.customWords[0].word == "vell oro"; }},
        {R"({"meeting_modes": [5]})", [](const auto& c) { return c.meetingModes.empty(); }},
        {R"({"meeting_modes": [{"name": "Standup"}]})", [](const auto& c) { return c.meetingModes.size() == 1 && c.meetingModes[0].name == "Standup"; }},
        {R"({"folder_order": [3, 1, "2"]})", [](const auto& c) { return c.folderOrder.empty(); }},
        {R"({"folder_order": [3, 1]})", [](const auto& c) { return c.folderOrder == std::vector<std::int64_t>{3, 1}; }},
        {R"({"local_api_port": 80, "idle_timeout": -1, "computer_use_timeout_seconds": 0})",
         [](const auto& c) { return c.localAPIPort == 80 && c.idleTimeout == -1 && c.computerUseTimeoutSeconds == 0; }},
        {R"({"local_api_port": "8080", "sound_enabled": 0})", [](const auto& c) { return c.localAPIPort == 8737 && c.soundEnabled; }},
        {R"({"config_schema_version": 7})", [](const auto& c) { return c.configSchemaVersion == 7; }},
        {R"({"dictation_input_device_uid": null, "onboarding_summary_choice": "local"})",
         [](const auto& c) { return !c.dictationInputDeviceUID && c.onboardingSummaryChoice == "local"; }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.holds(decoded(c.json))) << c.json;
    }
}

TEST(AppConfigMigrations, AFileWithoutAVersionGetsAllThree) {
    Json raw = Json::parse(R"({
        "show_meeting_detection_notification": false,
        "meeting_auto_notes_policy": "always",
        "enable_computer_use_hotkey": true,
        "enable_computer_use_planner": true,
        "speaker_identification_enabled": true,
        "meeting_transcript_egress_consent": {},
        "meeting_visual_context_egress_consent": {},
        "computer_use_egress_consent": {}
    })");
    AppConfig::migrateRaw(raw);
    EXPECT_EQ(raw, Json::parse(R"({
        "show_meeting_detection_notification": false,
        "show_scheduled_meeting_notifications": false,
        "meeting_auto_notes_policy": "local_only",
        "enable_computer_use_hotkey": false,
        "enable_computer_use_planner": false,
        "speaker_identification_enabled": false,
        "config_schema_version": 3
    })"));
    ASSERT_EQ(AppConfig::schemaMigrations().size(), 3u);
    EXPECT_EQ(AppConfig::schemaMigrations()[1].name, "require explicit consent for cross-meeting speaker recognition");
}

TEST(AppConfigMigrations, TheStoredVersionDecidesWhichStepsRun) {
    struct Case {
        const char* version;
        bool speakerIdentificationReset;
        bool notesPolicyReset;
        std::int64_t versionAfter;
    };
    for (const Case& c : {Case{"0", true, true, 3}, Case{"-4", true, true, 3}, Case{"\"2\"", true, true, 3},
                          Case{"1", true, true, 3}, Case{"2", false, true, 3}, Case{"3", false, false, 3},
                          Case{"9", false, false, 9}}) {
        Json raw = Json::parse(std::string(R"({"speaker_identification_enabled": true, "meeting_auto_notes_policy": "always", "config_schema_version": )") +
                               c.version + "}");
        AppConfig::migrateRaw(raw);
        EXPECT_EQ(raw.at("speaker_identification_enabled") == false, c.speakerIdentificationReset) << c.version;
        EXPECT_EQ(raw.at("meeting_auto_notes_policy") == "local_only", c.notesPolicyReset) << c.version;
        if (c.versionAfter == 3 || c.versionAfter == 9) {
            EXPECT_EQ(raw.at("config_schema_version").is_number_integer() ? raw.at("config_schema_version").get<std::int64_t>() : -1,
                      c.versionAfter)
                << c.version;
        }
    }
    Json renamed = Json::parse(R"({"show_meeting_detection_notification": true, "show_scheduled_meeting_notifications": false})");
    AppConfig::migrateRaw(renamed);
    EXPECT_EQ(renamed.at("show_scheduled_meeting_notifications"), false);
}

AppConfig withEverySecretAndOptionalSet() {
    AppConfig config;
    config.customWords[0].id = "5C1A0D4E-6B1F-4C8A-9E2D-3F7A8B9C0D1E";
    config.localAPIToken = "token-secret";
    config.openAIAPIKey = "sk-openai-secret";
    config.openRouterAPIKey = "sk-or-secret";
    config.customLLMAPIKey = "custom-secret";
    config.dictationInputDeviceUID = "usb-mic";
    config.dashboardWindowFrame = WindowFrame{10, 20, 1200.5, 800};
    config.indicatorOrigin = CGPointCodable{-4, 2.25};
    EgressConsentRecord consent{1, "0F8FAD5B-D9CB-469F-A165-70867728950E", {1, "openai", "https://api.openai.com:443/v1", "responses"},
                                {EgressDataClass::meetingTranscript, EgressDataClass::meetingNotesAndMetadata}};
    config.meetingTranscriptEgressConsent = consent;
    config.meetingVisualContextEgressConsent = consent;
    config.computerUseEgressConsent = consent;
    config.onboardingSummaryChoice = "local";
    config.lanternClockCustomAudioPath = "/home/user/clip.m4a";
    config.customMeetingTemplates = {{"11111111-2222-3333-4444-555555555555", "1:1", "Be brief.", "🚀", {{"S-1", "Goals", "What we want."}}}};
    config.meetingModes = {MeetingMode()};
    config.meetingModes[0].id = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
    config.meetingModes[0].summaryBackend = "ollama";
    config.folderOrder = {4, 2};
    return config;
}

TEST(AppConfigEncoding, WritesNinetyFiveKeysWithoutSecretsAndTheOptionalOnesWhenSet) {
    const Json plain = Json::parse(AppConfig::redactedPersistenceData(encodedAppConfig(AppConfig())));
    EXPECT_EQ(plain.size(), 95u);
    const std::string filled = AppConfig::redactedPersistenceData(encodedAppConfig(withEverySecretAndOptionalSet()));
    EXPECT_EQ(Json::parse(filled).size(), 103u);
    for (const std::string_view key : AppConfig::protectedCredentialCodingKeys()) {
        EXPECT_EQ(filled.find(std::string("\"") + std::string(key) + "\""), std::string::npos) << key;
    }
    for (const char* secret : {"token-secret", "sk-openai-secret", "sk-or-secret", "custom-secret"}) {
        EXPECT_EQ(filled.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(AppConfigCodingKeys::all.size(), 110u);
}

TEST(AppConfigEncoding, ReadingBackWhatWasWrittenGivesTheSameSettings) {
    const AppConfig original = withEverySecretAndOptionalSet();
    const AppConfig roundTripped = AppConfig::fromJSON(Json::parse(encodedAppConfig(original)));
    EXPECT_EQ(roundTripped.toJSON(), original.toJSON());
}

TEST(AppConfigEncoding, RedactionRejectsWhatIsNotAnObject) {
    EXPECT_THROW(AppConfig::redactedPersistenceData("[1]"), CocoaError);
    EXPECT_THROW(AppConfig::redactedPersistenceData("{"), CocoaError);
    EXPECT_EQ(AppConfig::redactedPersistenceData(R"({"b": 1, "openai_api_key": "x", "a": [], "local_api_token": 3})"),
              "{\n  \"a\" : [\n\n  ],\n  \"b\" : 1\n}");
}

std::string fixture(const char* name) {
    std::ifstream file(std::string(TANDREL_CONFIGURATION_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

TEST(AppConfigEncoding, DefaultSettingsFileBytesAreFixed) {
    AppConfig config;
    config.customWords[0].id = "5C1A0D4E-6B1F-4C8A-9E2D-3F7A8B9C0D1E";
    EXPECT_EQ(AppConfig::redactedPersistenceData(encodedAppConfig(config)), fixture("default-config.json"));
}

TEST(AppConfigEncoding, FilledSettingsFileBytesAreFixed) {
    EXPECT_EQ(AppConfig::redactedPersistenceData(encodedAppConfig(withEverySecretAndOptionalSet())), fixture("filled-config.json"));
}

TEST(PrettyJSONWriter, WritesTheSettingsFileLayout) {
    const Json value = Json::parse(R"({"z": {"b": [1, -2, 0.85, 120.0, 1e300], "a": {}}, "a/b": "line\nquote\" tab\t \u0001 é", "t": true, "n": null})");
    EXPECT_EQ(prettyPrintedSortedJSON(value),
              "{\n"
              "  \"a\\/b\" : \"line\\nquote\\\" tab\\t \\u0001 é\",\n"
              "  \"n\" : null,\n"
              "  \"t\" : true,\n"
              "  \"z\" : {\n"
              "    \"a\" : {\n\n    },\n"
              "    \"b\" : [\n"
              "      1,\n"
              "      -2,\n"
              "      0.85,\n"
              "      120,\n"
              "      1e+300\n"
              "    ]\n"
              "  }\n"
              "}");
    EXPECT_THROW(prettyPrintedSortedJSON(Json(std::numeric_limits<double>::infinity())), CocoaError);
    EXPECT_EQ(prettyPrintedSortedJSON(Json(18446744073709551615ull)), "18446744073709551615");
}

}  // namespace
}  // namespace tandrel
