#include <gtest/gtest.h>

#include "TandrelApp/Configuration/ControllerSettingChanges.hpp"

namespace tandrel {
namespace {

using namespace ControllerSettingChanges;

TEST(ControllerSettingChangesTest, EachChangeSetsItsKeysAndNothingElse)
{
    AppConfig config;
    config.lanternClockAudioClip = "custom";
    config.lanternClockCustomAudioPath = "/home/u/.local/share/Velloro/audio/custom.mp3";
    config.computerUseEgressConsent = EgressConsentRecord{1, "0B3F4C1E-2D5A-4E6F-8A9B-0C1D2E3F4A5B", {}, {}};
    config.enableComputerUsePlanner = true;
    config.enableComputerUseHotkey = true;
    config.onboardingUseCase = "voice_notes";

    unlockLanternClock(config);
    EXPECT_TRUE(config.lanternClockUnlocked);
    EXPECT_EQ(config.lanternClockAudioClip, "custom");
    resetLanternClock(config);
    EXPECT_FALSE(config.lanternClockUnlocked);
    EXPECT_EQ(config.lanternClockAudioClip, "bbc_world_news");
    EXPECT_EQ(config.lanternClockCustomAudioPath, std::nullopt);

    switchComputerUseOffForMissingConsent(config);
    EXPECT_FALSE(config.enableComputerUsePlanner);
    EXPECT_FALSE(config.enableComputerUseHotkey);
    EXPECT_TRUE(config.computerUseEgressConsent.has_value());

    reclassifyVoiceNotesAsDictation(config);
    EXPECT_EQ(config.onboardingUseCase, "dictation");
    setCalendarContactEnrichment(config, true);
    EXPECT_TRUE(config.calendarContactEnrichmentEnabled);
}

TEST(ControllerSettingChangesTest, HiddenEventsThatAreNoLongerUpcomingAreDroppedAndAllUpcomingWriteNothing)
{
    EXPECT_EQ(hiddenCalendarEventKey("E1", 1'760'000'000.9), "E1|1760000000");
    const std::vector<std::pair<std::string, double>> upcoming{{"E1", 1'760'000'000.0}, {"E2", 1'760'003'600.5}};
    EXPECT_EQ(prunedHiddenCalendarEventIDs({"E1|1760000000", "E2|1760003600"}, upcoming), std::nullopt);
    // A moved event no longer matches its old key.
    EXPECT_EQ(prunedHiddenCalendarEventIDs({"E2|1760003600", "E1|1759990000", "Gone|1"}, upcoming),
              (std::vector<std::string>{"E2|1760003600"}));
    EXPECT_EQ(prunedHiddenCalendarEventIDs({"Gone|1"}, {}), std::vector<std::string>{});
}

}  // namespace
}  // namespace tandrel
