// The settings write path and the shortcut changes, over a real settings file and a real library.
#include "SettingsChangeTestFixture.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using testing::SettingsChangeTest;
using testing::combination;
using testing::singleKey;

TEST_F(SettingsChangeTest, HoldThresholdsAreStoredWithinTheirRangeAndOnlyARealChangeReconfiguresTheMonitors)
{
    startUp();
    struct Case {
        std::int64_t requested;
        std::int64_t stored;
    };
    for (const Case& c : {Case{0, 50}, Case{-3, 50}, Case{50, 50}, Case{5000, 2000}, Case{2000, 2000}, Case{700, 700}}) {
        SCOPED_TRACE(c.requested);
        EXPECT_TRUE(controller->updateConfig([&](AppConfig& config) {
            config.hotkeyTriggerThresholdMS = c.requested;
            config.computerUseHotkeyTriggerThresholdMS = c.requested;
            config.meetingRecordingHotkeyTriggerThresholdMS = c.requested;
        }));
        for (const AppConfig& config : {saved(), published(), controller->config()}) {
            EXPECT_EQ(config.hotkeyTriggerThresholdMS, c.stored);
            EXPECT_EQ(config.computerUseHotkeyTriggerThresholdMS, c.stored);
            EXPECT_EQ(config.meetingRecordingHotkeyTriggerThresholdMS, c.stored);
        }
    }
    // -3 and 50 store the 50 that 0 stored, as 2000 stores the 2000 of 5000: three real changes.
    ASSERT_EQ(work.thresholdConfigurations.size(), 3U);
    EXPECT_EQ(work.thresholdConfigurations.back().meetingRecordingHotkeyTriggerThresholdMS, 700);

    // Rewriting a threshold with its value, or touching none, leaves the monitors alone; the rest follows.
    const int applied = work.appliedConfigs;
    EXPECT_TRUE(controller->updateConfig([](AppConfig& config) { config.hotkeyTriggerThresholdMS = 700; }));
    EXPECT_TRUE(controller->updateConfig([](AppConfig& config) { config.soundEnabled = false; }));
    EXPECT_EQ(work.thresholdConfigurations.size(), 3U);
    EXPECT_EQ(work.appliedConfigs, applied + 2);
}

TEST_F(SettingsChangeTest, AChangeWhoseSaveFailsChangesNothingInMemory)
{
    startUp();
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) { config.soundEnabled = true; }));
    const int applied = work.appliedConfigs;
    failSaves = true;
    work.handlersInstalled = true;
    int calls = 0;
    testing::StandardErrorCapture log;
    EXPECT_FALSE(controller->updateConfig([&](AppConfig& config) {
        ++calls;
        config.soundEnabled = false;
        config.hotkeyTriggerThresholdMS = 900;
    }));
    EXPECT_NE(log.finish().find("config_change_not_published_after_save_failure"), std::string::npos);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(controller->config().soundEnabled);
    EXPECT_TRUE(published().soundEnabled);
    EXPECT_EQ(published().hotkeyTriggerThresholdMS, 250);
    EXPECT_TRUE(saved().soundEnabled);
    EXPECT_EQ(work.appliedConfigs, applied);
    EXPECT_TRUE(work.thresholdConfigurations.empty());
    // No local API token is recorded as stored, so the server with its handlers stops.
    EXPECT_EQ(work.localAPIStops, 1);

    // The next save that succeeds takes the change as usual.
    failSaves = false;
    EXPECT_TRUE(controller->updateConfig([](AppConfig& config) { config.soundEnabled = false; }));
    EXPECT_FALSE(published().soundEnabled);
    EXPECT_FALSE(saved().soundEnabled);
}

TEST_F(SettingsChangeTest, BeforeStartUpAndWhileQuittingASavedChangeIsPublishedWithoutFollowUpWork)
{
    EXPECT_TRUE(controller->updateConfig([](AppConfig& config) {
        config.localAPIEnabled = true;
        config.hotkeyTriggerThresholdMS = 0;
    }));
    EXPECT_EQ(published().hotkeyTriggerThresholdMS, 50);
    // The library is not available yet, so not even the local API follows.
    EXPECT_EQ(work.localAPISyncs, 0);
    EXPECT_EQ(work.appliedConfigs, 0);
    EXPECT_TRUE(work.thresholdConfigurations.empty());

    startUp();
    const int syncs = work.localAPISyncs;
    const int applied = work.appliedConfigs;
    controller->appState().setIsTerminationAdmissionSealed(true);
    EXPECT_TRUE(controller->updateConfig([](AppConfig& config) { config.soundEnabled = false; }));
    EXPECT_FALSE(published().soundEnabled);
    EXPECT_EQ(work.localAPISyncs, syncs);
    EXPECT_EQ(work.appliedConfigs, applied);
}

TEST_F(SettingsChangeTest, ACollidingShortcutIsRefusedAndChangesNothing)
{
    startUp();
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) {
        config.enableComputerUseHotkey = true;
        config.computerUseHotkey = singleKey(54, "Right Cmd");
        config.enableMeetingRecordingHotkey = true;
        config.meetingRecordingHotkey = combination(HotkeyConfig::commandModifier | HotkeyConfig::shiftModifier, 15);
    }));
    const AppConfig before = controller->config();
    struct Case {
        const char* name;
        std::function<ShortcutHotkeyUpdateResult()> change;
    };
    const Case cases[] = {
        {"dictation on computer use", [&] { return controller->updateDictationHotkey(singleKey(54, "Right Cmd")); }},
        // Caps Lock and Function bits take no part in a combination.
        {"dictation on meeting",
         [&] {
             return controller->updateDictationHotkey(combination(
                 HotkeyConfig::commandModifier | HotkeyConfig::shiftModifier | 0x10000 | HotkeyConfig::functionModifier, 15));
         }},
        {"computer use on dictation", [&] { return controller->updateComputerUseHotkey(singleKey(61, "Right Option")); }},
        {"meeting on dictation", [&] { return controller->updateMeetingRecordingHotkey(singleKey(61, "Right Option")); }},
        {"meeting on computer use", [&] { return controller->updateMeetingRecordingHotkey(singleKey(54, "Right Cmd")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.change(), ShortcutHotkeyUpdateResult::conflict("These shortcuts need different keys."));
    }
    EXPECT_EQ(controller->config().toJSON(), before.toJSON());
    EXPECT_EQ(saved().toJSON(), before.toJSON());
    EXPECT_TRUE(work.dictationMonitorKeys.empty());
    EXPECT_TRUE(work.meetingMonitorKeys.empty());

    // A single key on key code 15 is no combination on 15.
    EXPECT_EQ(controller->updateDictationHotkey(singleKey(15, "R")), ShortcutHotkeyUpdateResult::updated());
    EXPECT_EQ(saved().dictationHotkey.keyCode, 15);
    ASSERT_EQ(work.dictationMonitorKeys.size(), 1U);
}

TEST_F(SettingsChangeTest, EnablingComputerUseOnThePushToTalkKeyMovesItWithANotice)
{
    startUp();
    // With computer use off, push-to-talk may take its key.
    EXPECT_EQ(controller->updateDictationHotkey(singleKey(54, "Right Cmd")), ShortcutHotkeyUpdateResult::updated());
    EXPECT_EQ(controller->updateComputerUseHotkeyEnabled(true),
              ShortcutHotkeyUpdateResult::updated("Computer Use Command moved to Right Option to avoid matching Push to Talk."));
    EXPECT_TRUE(saved().enableComputerUseHotkey);
    EXPECT_EQ(saved().computerUseHotkey, singleKey(61, "Right Option"));
    EXPECT_EQ(published().computerUseHotkey, singleKey(61, "Right Option"));
}

TEST_F(SettingsChangeTest, EnablingComputerUseFailsClosed)
{
    startUp();
    // The fallback key is held by the enabled meeting shortcut.
    controller->updateDictationHotkey(singleKey(54, "Right Cmd"));
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) {
        config.meetingRecordingHotkey = singleKey(61, "Right Option");
        config.enableMeetingRecordingHotkey = true;
    }));
    EXPECT_EQ(controller->updateComputerUseHotkeyEnabled(true),
              ShortcutHotkeyUpdateResult::conflict("These shortcuts need different keys."));
    EXPECT_FALSE(saved().enableComputerUseHotkey);

    controller->updateMeetingRecordingHotkeyEnabled(false);
    work.consent = false;
    EXPECT_EQ(controller->updateComputerUseHotkeyEnabled(true),
              ShortcutHotkeyUpdateResult::conflict("Allow ChatGPT Computer Use sharing before enabling this shortcut."));
    work.consent = true;
    failSaves = true;
    EXPECT_EQ(controller->updateComputerUseHotkeyEnabled(true),
              ShortcutHotkeyUpdateResult::conflict("Computer Use remains off because the shortcut could not be saved."));
    EXPECT_FALSE(controller->config().enableComputerUseHotkey);
    EXPECT_FALSE(published().enableComputerUseHotkey);
}

TEST_F(SettingsChangeTest, SwitchingComputerUseOffTakesEffectEvenWhenTheSaveFails)
{
    startUp();
    ASSERT_EQ(controller->updateComputerUseHotkeyEnabled(true).kind, ShortcutHotkeyUpdateResult::Kind::updated);
    ASSERT_TRUE(saved().enableComputerUseHotkey);
    failSaves = true;
    EXPECT_EQ(controller->updateComputerUseHotkeyEnabled(false), ShortcutHotkeyUpdateResult::updated());
    EXPECT_EQ(work.computerUseMonitorStops, 1);
    EXPECT_FALSE(controller->config().enableComputerUseHotkey);
    EXPECT_FALSE(published().enableComputerUseHotkey);
    // The file still says on; the recorded withdrawal wins at the next load.
    EXPECT_FALSE(saved().enableComputerUseHotkey);
}

TEST_F(SettingsChangeTest, TheMeetingShortcutCarriesTheCommonShortcutNoticeAfterAReset)
{
    startUp();
    controller->updateDictationHotkey(singleKey(58, "Left Option"));
    controller->updateMeetingRecordingHotkey(singleKey(59, "Left Control"));
    EXPECT_EQ(controller->updateMeetingRecordingHotkey(singleKey(62, "Right Control")), ShortcutHotkeyUpdateResult::updated());
    controller->resetShortcutDefaults();
    const AppConfig reset = saved();
    EXPECT_EQ(reset.dictationHotkey, singleKey(61, "Right Option"));
    EXPECT_FALSE(reset.enableComputerUseHotkey);
    EXPECT_FALSE(reset.enableMeetingRecordingHotkey);
    EXPECT_EQ(reset.hotkeyTriggerThresholdMS, 250);
    EXPECT_EQ(reset.meetingRecordingHotkeyTriggerThresholdMS, 600);
    EXPECT_EQ(work.dictationMonitorKeys.back(), singleKey(61, "Right Option"));

    const auto common = ShortcutHotkeyUpdateResult::updated(
        "This shortcut is commonly used by other apps. Velloro listens globally, so choose a less common combination "
        "if it conflicts with your workflow.");
    EXPECT_EQ(controller->updateMeetingRecordingHotkeyEnabled(true), common);
    EXPECT_EQ(work.meetingMonitorStarts, 1);
    EXPECT_TRUE(saved().enableMeetingRecordingHotkey);

    // The meeting shortcut on push-to-talk cannot be switched on; nothing is written.
    controller->updateMeetingRecordingHotkeyEnabled(false);
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) { config.meetingRecordingHotkey = singleKey(61, "Right Option"); }));
    EXPECT_EQ(controller->updateMeetingRecordingHotkeyEnabled(true),
              ShortcutHotkeyUpdateResult::conflict("These shortcuts need different keys."));
    EXPECT_FALSE(saved().enableMeetingRecordingHotkey);
}

TEST_F(SettingsChangeTest, DeletingTheDefaultTemplateRepointsTheDefaultAndItsModesToTheAutomaticTemplate)
{
    startUp();
    const std::vector<MeetingTemplateSection> blankSection{{"s1", "  ", "details alone are no content"}};
    EXPECT_EQ(controller->createCustomMeetingTemplate("  Standup ", "", "", blankSection), std::nullopt);
    EXPECT_EQ(controller->createCustomMeetingTemplate("   ", "Summarise.", "", {}), std::nullopt);
    const auto standup = controller->createCustomMeetingTemplate("  Standup ", " Blockers first. ", "", {});
    const auto review = controller->createCustomMeetingTemplate("Review", "", "", {{"s2", "Risks", ""}});
    ASSERT_TRUE(standup && review);
    EXPECT_EQ(saved().customMeetingTemplates.at(0).name, "Standup");
    EXPECT_EQ(saved().customMeetingTemplates.at(0).prompt, "Blockers first.");

    MeetingMode daily;
    daily.name = " Daily ";
    daily.templateID = *standup;
    MeetingMode weekly;
    weekly.name = "Weekly";
    weekly.templateID = *standup;
    weekly.priority = 3;
    MeetingMode retro;
    retro.name = "Retro";
    retro.templateID = *review;
    for (const MeetingMode& mode : {daily, weekly, retro}) {
        controller->upsertMeetingMode(mode);
    }
    ASSERT_TRUE(controller->updateConfig([&](AppConfig& config) { config.defaultMeetingTemplateID = *standup; }));

    controller->deleteCustomMeetingTemplate(*standup);
    for (const AppConfig& config : {saved(), published()}) {
        ASSERT_EQ(config.customMeetingTemplates.size(), 1U);
        EXPECT_EQ(config.customMeetingTemplates.at(0).id, *review);
        EXPECT_EQ(config.defaultMeetingTemplateID, "auto");
        ASSERT_EQ(config.meetingModes.size(), 3U);
        EXPECT_EQ(config.meetingModes.at(0).name, "Daily");
        EXPECT_EQ(config.meetingModes.at(0).templateID, "auto");
        EXPECT_EQ(config.meetingModes.at(1).templateID, "auto");
        EXPECT_EQ(config.meetingModes.at(1).priority, 3);
        EXPECT_EQ(config.meetingModes.at(2).templateID, *review);
    }

    // A mode is replaced in place by id; deleting one leaves the others.
    retro.name = "Retrospective";
    controller->upsertMeetingMode(retro);
    controller->deleteMeetingMode(weekly.id);
    const AppConfig after = saved();
    ASSERT_EQ(after.meetingModes.size(), 2U);
    EXPECT_EQ(after.meetingModes.at(1).name, "Retrospective");
    EXPECT_EQ(after.meetingModes.at(1).id, retro.id);
}

TEST_F(SettingsChangeTest, BuiltInTemplatesAreOverriddenInPlaceRestoredAndCopiedAsTheyStand)
{
    startUp();
    const std::vector<MeetingTemplateSection> sections{{"s1", "Wins", "What went well"}};
    EXPECT_EQ(controller->duplicateMeetingTemplate("no-such-template"), std::nullopt);
    const auto plainCopy = controller->duplicateMeetingTemplate("stand-up");
    ASSERT_TRUE(plainCopy);
    EXPECT_FALSE(controller->hasBuiltInTemplateOverride("stand-up"));

    controller->setBuiltInTemplateOverride("stand-up", "  Daily ", " Short. ", "", sections);
    controller->setBuiltInTemplateOverride("stand-up", "Daily Sync", "Shorter.", "rocket.fill", sections);
    controller->setBuiltInTemplateOverride(*plainCopy, "Not a built-in", "x", "", sections);
    controller->setBuiltInTemplateOverride("hiring", "   ", "x", "", sections);
    AppConfig stored = saved();
    ASSERT_EQ(stored.customMeetingTemplates.size(), 2U);
    const CustomMeetingTemplate& first = stored.customMeetingTemplates.at(0);
    EXPECT_EQ(first.name, "Stand-Up copy");
    EXPECT_EQ(first.prompt, "Notes for a team stand-up. Keep it tight and status-focused.");
    ASSERT_EQ(first.sections.size(), 4U);
    EXPECT_EQ(first.sections.at(0).title, "Yesterday");
    EXPECT_NE(first.sections.at(0).id, MeetingTemplates::defaultTemplates().at(3).sections.at(0).id);
    const CustomMeetingTemplate& override = stored.customMeetingTemplates.at(1);
    EXPECT_EQ(override.id, "stand-up");
    EXPECT_EQ(override.name, "Daily Sync");
    EXPECT_EQ(override.icon, "paperplane.fill");
    EXPECT_TRUE(controller->hasBuiltInTemplateOverride("stand-up"));

    // A copy of an overridden built-in is a copy of the override; a copy of a copy adds " copy" again.
    const auto overriddenCopy = controller->duplicateMeetingTemplate("stand-up");
    const auto copyOfCopy = controller->duplicateMeetingTemplate(*plainCopy);
    ASSERT_TRUE(overriddenCopy && copyOfCopy);
    stored = saved();
    EXPECT_EQ(stored.customMeetingTemplates.at(2).name, "Daily Sync copy");
    EXPECT_EQ(stored.customMeetingTemplates.at(2).sections.at(0).detail, "What went well");
    EXPECT_EQ(stored.customMeetingTemplates.at(3).name, "Stand-Up copy copy");

    controller->updateDefaultMeetingTemplate(" stand-up ");
    EXPECT_EQ(saved().defaultMeetingTemplateID, "stand-up");
    controller->resetBuiltInTemplate(*plainCopy);
    controller->resetBuiltInTemplate("stand-up");
    stored = saved();
    EXPECT_EQ(stored.customMeetingTemplates.size(), 3U);
    EXPECT_FALSE(controller->hasBuiltInTemplateOverride("stand-up"));
    EXPECT_EQ(stored.defaultMeetingTemplateID, "stand-up");
    controller->updateDefaultMeetingTemplate(*overriddenCopy);
    EXPECT_EQ(saved().defaultMeetingTemplateID, *overriddenCopy);
    controller->updateDefaultMeetingTemplate("no-such-template");
    EXPECT_EQ(saved().defaultMeetingTemplateID, "auto");
}

TEST_F(SettingsChangeTest, AnUpdateCheckSaysUpdatesComeFromThePackageManagerAndChecksNothing)
{
    controller->perform(StatusBarAction::checkForUpdates, "");
    EXPECT_EQ(controller->appState().glintUpdateStatus(),
              GlintUpdateStatus::disabled("Updates come from your package manager"));
    EXPECT_EQ(controller->appState().glintLastCheckedAt(), std::nullopt);
}

TEST_F(SettingsChangeTest, CustomWordsAreAddedReplacedAndRemovedByIdAndSerialisedInOrder)
{
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) { config.customWords.clear(); }));
    EXPECT_EQ(controller->serializedCustomWords(), Json::array());

    const CustomWord velloro{"6F1C2A4E-0000-4000-8000-000000000001", "Velloro", std::nullopt, 0.9};
    const CustomWord kubernetes{"6F1C2A4E-0000-4000-8000-000000000002", "kubernetes", "Kubernetes", 0.8};
    controller->addCustomWord(velloro);
    controller->addCustomWord(kubernetes);
    controller->addCustomWord(velloro);
    EXPECT_EQ(saved().customWords, (std::vector<CustomWord>{velloro, kubernetes, velloro}));

    CustomWord edited = kubernetes;
    edited.replacement.reset();
    edited.matchingThreshold = 0.75;
    controller->updateCustomWord(edited);
    CustomWord unknown = kubernetes;
    unknown.id = "6F1C2A4E-0000-4000-8000-0000000000FF";
    controller->updateCustomWord(unknown);
    controller->removeCustomWord(velloro.id);
    EXPECT_EQ(saved().customWords, std::vector<CustomWord>{edited});

    controller->addCustomWord(kubernetes);
    EXPECT_EQ(controller->serializedCustomWords(),
              Json::parse(R"([{"word": "kubernetes", "matchingThreshold": 0.75},
                              {"word": "kubernetes", "replacement": "Kubernetes", "matchingThreshold": 0.8}])"));
}

TEST_F(SettingsChangeTest, TheMicrophoneChoiceAndTheIndicatorDropAreSavedAndFollowedByTheServices)
{
    startUp();
    const int applied = work.appliedConfigs;
    EXPECT_TRUE(controller->selectDictationInputDeviceUID("alsa_input.usb-mic"));
    EXPECT_EQ(saved().dictationInputDeviceUID, "alsa_input.usb-mic");
    // The automatic entry leaves the key out of the file.
    EXPECT_TRUE(controller->selectDictationInputDeviceUID(std::nullopt));
    EXPECT_EQ(saved().dictationInputDeviceUID, std::nullopt);
    EXPECT_EQ(encodedAppConfig(controller->config()).find("dictation_input_device_uid"), std::string::npos);

    EXPECT_TRUE(controller->saveIndicatorPosition(640.5, 22));
    EXPECT_EQ(saved().indicatorAnchor, IndicatorAnchor::custom);
    EXPECT_EQ(saved().indicatorOrigin, (CGPointCodable{640.5, 22}));
    EXPECT_EQ(work.appliedConfigs, applied + 3);

    failSaves = true;
    EXPECT_FALSE(controller->saveIndicatorPosition(1, 1));
    EXPECT_EQ(published().indicatorOrigin, (CGPointCodable{640.5, 22}));

    // Onboarding's answers land in one write, and a save that fails leaves it unfinished.
    OnboardingCompletion finished{"Ada", {}, "whisper", "base", "en", singleKey(54, "Right Cmd"), OnboardingUseCase::meetings};
    EXPECT_FALSE(controller->completeOnboarding(finished));
    EXPECT_FALSE(published().hasCompletedOnboarding);
    failSaves = false;
    EXPECT_TRUE(controller->completeOnboarding(finished));
    EXPECT_TRUE(saved().hasCompletedOnboarding);
    EXPECT_EQ(saved().computerUseHotkey, singleKey(61, "Right Option"));
}

}  // namespace
}  // namespace tandrel
