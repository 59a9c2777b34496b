#include <gtest/gtest.h>

#include "TandrelApp/Configuration/OnboardingCompletion.hpp"

namespace tandrel {
namespace {

OnboardingCompletion completion(HotkeyConfig hotkey, OnboardingCompletionSelections selections)
{
    return {"Ada", std::move(selections), "whisper", "large-v3-turbo", "fr", std::move(hotkey),
            OnboardingUseCase::dictationAndMeetings};
}

TEST(OnboardingCompletionTest, TheComputerUseShortcutTakesTheRightHandKeyThatPushToTalkLeaves)
{
    struct Case {
        HotkeyConfig dictation;
        HotkeyConfig computerUse;
    };
    const HotkeyConfig rightOption{61, "Right Option", std::nullopt, std::nullopt};
    const HotkeyConfig rightCommand{54, "Right Cmd", std::nullopt, std::nullopt};
    for (const Case& c : {Case{rightCommand, rightOption}, Case{rightOption, rightCommand},
                          Case{HotkeyConfig{58, "Left Option", std::nullopt, std::nullopt}, rightCommand}}) {
        AppConfig config;
        config.enableComputerUseHotkey = true;
        config.enableComputerUsePlanner = true;
        completion(c.dictation, {}).apply(config);
        EXPECT_EQ(config.dictationHotkey, c.dictation);
        EXPECT_EQ(config.computerUseHotkey, c.computerUse) << c.dictation.label;
        EXPECT_FALSE(config.enableComputerUseHotkey);
        EXPECT_FALSE(config.enableComputerUsePlanner);
    }
}

TEST(OnboardingCompletionTest, TheAnswersAreStoredAndNotNowKeepsTheSummaryBackend)
{
    AppConfig config;
    config.meetingSummaryBackend = "ollama";
    config.openAIAPIKey = "sk-kept";
    completion({61, "Right Option", std::nullopt, std::nullopt}, {std::nullopt, OnboardingSummaryChoice::notNow}).apply(config);
    EXPECT_TRUE(config.hasCompletedOnboarding);
    EXPECT_EQ(config.userName, "Ada");
    EXPECT_EQ(config.sttBackend, "whisper");
    EXPECT_EQ(config.meetingTranscriptionBackend, "whisper");
    EXPECT_EQ(config.sttModel, "large-v3-turbo");
    EXPECT_EQ(config.meetingTranscriptionModel, "large-v3-turbo");
    EXPECT_EQ(config.cohereLanguage, "fr");
    EXPECT_EQ(config.onboardingUseCase, "dictation_and_meetings");
    EXPECT_EQ(config.onboardingRole, "");
    EXPECT_EQ(config.onboardingSummaryChoice, "not_now");
    EXPECT_EQ(config.meetingSummaryBackend, "ollama");
    EXPECT_EQ(config.openAIAPIKey, "sk-kept");

    struct Case {
        OnboardingSummaryChoice choice;
        const char* stored;
        const char* backend;
    };
    for (const Case& c : {Case{OnboardingSummaryChoice::local, "local", "local_llm"},
                          Case{OnboardingSummaryChoice::chatGPT, "chatgpt", "chatgpt"}}) {
        OnboardingCompletionSelections{"Engineering", c.choice}.apply(config);
        EXPECT_EQ(config.onboardingRole, "Engineering");
        EXPECT_EQ(config.onboardingSummaryChoice, c.stored);
        EXPECT_EQ(config.meetingSummaryBackend, c.backend);
    }
}

}  // namespace
}  // namespace tandrel
