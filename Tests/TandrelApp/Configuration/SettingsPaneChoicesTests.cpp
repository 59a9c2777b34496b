// What the settings controls store for what they hand in, and what they show for a stored value.
#include <gtest/gtest.h>

#include "TandrelApp/Configuration/SettingsPaneChoices.hpp"
#include "TandrelApp/Configuration/SummaryModelPreset.hpp"
#include "TandrelApp/Configuration/SummaryReasoningEffort.hpp"

namespace tandrel {
namespace {

using namespace SettingsPaneChoices;

TEST(SettingsPaneChoicesTest, TheThemeSetsDarkModeOnlyForLightAndDark)
{
    AppConfig config;
    applyAppearancePreference(config, AppearancePreference::dark);
    EXPECT_TRUE(config.darkMode);
    applyAppearancePreference(config, AppearancePreference::system);
    EXPECT_EQ(config.appearancePreference, AppearancePreference::system);
    EXPECT_TRUE(config.darkMode);
    applyAppearancePreference(config, AppearancePreference::light);
    EXPECT_FALSE(config.darkMode);
    applyAppearancePreference(config, AppearancePreference::system);
    EXPECT_FALSE(config.darkMode);
}

TEST(SettingsPaneChoicesTest, StoredAppearanceValuesOutsideTheirListsShowTheDefaults)
{
    EXPECT_EQ(resolvedAppIconID("2b-blush-leuchtrot"), "2b-blush-leuchtrot");
    EXPECT_EQ(resolvedAppIconID("3a-unknown"), "2e-charcoal-yellow");
    EXPECT_EQ(selectedPillGlassStyleID("smoke"), "smoke");
    EXPECT_EQ(selectedPillGlassStyleID("Smoke"), "lens");
    EXPECT_EQ(selectedAccentColorHex("5EC400"), "5ec400");
    // No swatch is the value that clears the accent override.
    for (const Choice& swatch : accentColorChoices) {
        EXPECT_NE(swatch.id, "1e1e2e");
    }
}

TEST(SettingsPaneChoicesTest, TheIndicatorMenuListsTheFixedPlacesAndHeadsThemWithTheCustomOne)
{
    EXPECT_EQ(indicatorPositionMenuEntries(IndicatorAnchor::topCenter).size(), 8U);
    const auto custom = indicatorPositionMenuEntries(IndicatorAnchor::custom);
    ASSERT_EQ(custom.size(), 9U);
    EXPECT_EQ(custom.front(), "Custom (drag to reposition)");
    EXPECT_EQ(custom.back(), "Bottom Right");

    struct Case {
        const char* title;
        std::optional<IndicatorAnchor> anchor;
    };
    for (const Case& c : {Case{"Top Left", IndicatorAnchor::topLeading}, Case{"Middle Right", IndicatorAnchor::midTrailing},
                          Case{"Bottom Center", IndicatorAnchor::bottomCenter},
                          Case{"Custom (drag to reposition)", std::nullopt}, Case{"top left", std::nullopt},
                          Case{"Top Left ", std::nullopt}}) {
        EXPECT_EQ(indicatorAnchorForTitle(c.title), c.anchor) << c.title;
    }
}

TEST(SettingsPaneChoicesTest, HoldThresholdFieldsKeepTheirValuesWithinRange)
{
    struct Case {
        std::int64_t typed;
        std::int64_t handedIn;
    };
    for (const Case& c : {Case{10, 50}, Case{50, 50}, Case{2000, 2000}, Case{5000, 2000}, Case{-1, 50}}) {
        EXPECT_EQ(clampedHoldThreshold(c.typed), c.handedIn) << c.typed;
    }
    AppConfig config;
    setHoldThreshold(config, ShortcutTarget::computerUse, 420);
    setHoldThreshold(config, ShortcutTarget::meetingRecording, 900);
    EXPECT_EQ(config.hotkeyTriggerThresholdMS, 250);
    EXPECT_EQ(config.computerUseHotkeyTriggerThresholdMS, 420);
    EXPECT_EQ(config.meetingRecordingHotkeyTriggerThresholdMS, 900);
}

TEST(SettingsPaneChoicesTest, AutoStopPatienceShowsTheNearestChoiceAndStoresExactSeconds)
{
    struct Case {
        double stored;
        const char* shown;
    };
    for (const Case& c : {Case{45, "30 seconds"}, Case{0, "30 seconds"}, Case{3600, "10 minutes"}, Case{90, "1 minute"},
                          Case{91, "2 minutes"}, Case{120, "2 minutes"}}) {
        EXPECT_EQ(autoStopGraceLabel(c.stored), c.shown) << c.stored;
    }
    EXPECT_EQ(autoStopGraceSeconds("1 minute"), 60);
    EXPECT_EQ(autoStopGraceSeconds("1 Minute"), std::nullopt);
}

TEST(SettingsPaneChoicesTest, RecordingAndNotesPoliciesMapTheirLabels)
{
    EXPECT_EQ(recordingSavePolicy("Ask every time"), MeetingRecordingSavePolicy::prompt);
    EXPECT_EQ(recordingSavePolicy("Never"), MeetingRecordingSavePolicy::never);
    EXPECT_EQ(recordingSavePolicy("prompt"), std::nullopt);

    EXPECT_EQ(autoNotesPolicy("Off"), "off");
    EXPECT_EQ(autoNotesPolicy("Local models"), std::nullopt);
    const AutoNotesPolicyChoice& unknown = autoNotesPolicyChoice("sometimes");
    EXPECT_EQ(unknown.label, "Local models only");
    EXPECT_EQ(unknown.description, "Never sends meeting context to a cloud model");
    EXPECT_EQ(autoNotesPolicyChoice("always").description, "May send meeting context to the selected cloud provider");

    EXPECT_EQ(customLLMFormatLabel("anthropic"), "Anthropic Messages");
    EXPECT_EQ(customLLMFormatLabel("Anthropic"), "OpenAI-compatible");
}

TEST(SettingsPaneChoicesTest, ModelMenusStoreTheEmptyStringForTheirDefaultAndListAStoredCustomModel)
{
    const auto& chatGPT = SummaryModelPreset::chatGPTModels();
    const auto& openAI = SummaryModelPreset::openAIModels();
    ASSERT_EQ(chatGPT.size(), 9U);
    ASSERT_EQ(openAI.size(), 10U);
    EXPECT_EQ(SummaryModelPreset::storedModelForPick(chatGPT, "gpt-5.5"), "");
    EXPECT_EQ(SummaryModelPreset::storedModelForPick(openAI, "gpt-5.5"), "gpt-5.5");
    EXPECT_EQ(SummaryModelPreset::storedModelForPick(openAI, "gpt-5.6-luna"), "");
    EXPECT_EQ(SummaryModelPreset::storedModelForPick(SummaryModelPreset::computerUsePlannerModels(), "gpt-5.4-mini"),
              "gpt-5.4-mini");

    const auto custom = SummaryModelPreset::menuPresets(chatGPT, "o9-preview");
    ASSERT_EQ(custom.size(), 10U);
    EXPECT_EQ(custom.back(), (SummaryModelPreset{"o9-preview", "Custom: o9-preview"}));
    EXPECT_EQ(SummaryModelPreset::selectedMenuPreset(chatGPT, "o9-preview").label, "Custom: o9-preview");
    // With spaces around it the entry holds the trimmed id, and the menu shows the default.
    EXPECT_EQ(SummaryModelPreset::menuPresets(chatGPT, " o9-preview ").back().id, "o9-preview");
    EXPECT_EQ(SummaryModelPreset::selectedMenuPreset(chatGPT, " o9-preview ").label, "GPT-5.5 (default)");
    EXPECT_EQ(SummaryModelPreset::menuPresets(chatGPT, "gpt-4o").size(), 9U);
    EXPECT_EQ(SummaryModelPreset::selectedMenuPreset(chatGPT, "").id, "gpt-5.5");
}

TEST(SettingsPaneChoicesTest, ReasoningMenusReadAnyCaseAndNeverStoreAuto)
{
    EXPECT_EQ(displayedReasoningEffort(" HIGH "), SummaryReasoningEffort::high);
    EXPECT_EQ(displayedReasoningEffort(""), SummaryReasoningEffort::automatic);
    EXPECT_EQ(displayedReasoningEffort("extreme"), SummaryReasoningEffort::automatic);
    EXPECT_EQ(reasoningEffortLabel(displayedReasoningEffort("xhigh")), "X-High");
    EXPECT_EQ(storedReasoningEffort(SummaryReasoningEffort::automatic), "");
    EXPECT_EQ(storedReasoningEffort(SummaryReasoningEffort::max), "max");
}

TEST(SettingsPaneChoicesTest, TheCleanUpModelsFollowTheSelectedSummaryBackend)
{
    const std::vector<std::pair<std::string, std::string>> local{{"qwen25-3b-instruct", "Qwen 2.5 3B"}};
    const std::vector<std::pair<std::string, std::string>> free{{"meta/llama:free", "Llama (free)"}};
    EXPECT_EQ(meetingCleanupModelCatalog("local_llm", "Local (built-in)", local, free), local);
    EXPECT_EQ(meetingCleanupModelCatalog("openrouter", "OpenRouter", local, free), free);
    EXPECT_EQ(meetingCleanupModelCatalog("chatgpt", "ChatGPT", local, free).size(), 9U);
    EXPECT_EQ(meetingCleanupModelCatalog("openai", "OpenAI", local, free).front().first, "gpt-5.6-luna");
    // Both the backend and its label must match; Ollama offers a text field instead.
    EXPECT_TRUE(meetingCleanupModelCatalog("chatgpt", "OpenAI", local, free).empty());
    EXPECT_TRUE(meetingCleanupModelCatalog("ollama", "Ollama", local, free).empty());
    EXPECT_FALSE(showsMeetingCleanupModelRow("apple_intelligence", "Apple Intelligence (built-in)"));
    EXPECT_TRUE(showsMeetingCleanupModelRow("ollama", "Ollama"));
}

TEST(SettingsPaneChoicesTest, TheIndicatorCardShowsTheStyleMenuOnlyWithANotch)
{
    const IndicatorRows noNotch = indicatorRows("notch", false);
    EXPECT_FALSE(noNotch.recorderStyle);
    EXPECT_TRUE(noNotch.indicatorPosition && noNotch.pillGlass);
    EXPECT_FALSE(noNotch.equalizer);
    const IndicatorRows notchIsland = indicatorRows("notch", true);
    EXPECT_TRUE(notchIsland.recorderStyle && notchIsland.equalizer);
    EXPECT_FALSE(notchIsland.indicatorPosition || notchIsland.pillGlass);
    EXPECT_TRUE(indicatorRows("pill", true).indicatorPosition);
}

TEST(SettingsPaneChoicesTest, TheCleanUpMenuStartsWithTheSummaryModelAndEndsWithAStoredCustomOne)
{
    const std::vector<std::pair<std::string, std::string>> catalogue{{"gpt-4o", "GPT-4o"}};
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(meetingCleanupModelEntries(catalogue, ""), (Entries{{"", "Same as summary model"}, {"gpt-4o", "GPT-4o"}}));
    EXPECT_EQ(meetingCleanupModelEntries(catalogue, " gpt-4o "),
              (Entries{{"", "Same as summary model"}, {"gpt-4o", "GPT-4o"}}));
    EXPECT_EQ(meetingCleanupModelEntries(catalogue, "  tiny  ").back(),
              (std::pair<std::string, std::string>{"tiny", "Custom: tiny"}));
}

TEST(SettingsPaneChoicesTest, NotificationTimingAndMembershipLists)
{
    EXPECT_EQ(scheduledMeetingLeadTime("3 min before"), ScheduledMeetingNotificationLeadTime::threeMinutes);
    EXPECT_EQ(scheduledMeetingLeadTime("3 minutes before"), std::nullopt);
    EXPECT_EQ(scheduledMeetingLeadTimeLabel(ScheduledMeetingNotificationLeadTime::atStart), "At start time");

    using List = std::vector<std::string>;
    const List muted{"us.zoom.xos", "com.apple.Safari", "us.zoom.xos"};
    EXPECT_EQ(updatedMembership(muted, "com.google.Chrome", false), (List{"com.apple.Safari", "us.zoom.xos"}));
    EXPECT_EQ(updatedMembership(muted, "com.google.Chrome", true),
              (List{"com.apple.Safari", "com.google.Chrome", "us.zoom.xos"}));
    EXPECT_EQ(updatedMembership(updatedMembership({}, "cal-2", true), "cal-2", true), (List{"cal-2"}));
    EXPECT_EQ(updatedMembership(muted, "us.zoom.xos", false), (List{"com.apple.Safari"}));

    EXPECT_EQ(stepperSeconds(0, 1, 600), 1);
    EXPECT_EQ(stepperSeconds(615, 1, 600), 600);
}

}  // namespace
}  // namespace tandrel
