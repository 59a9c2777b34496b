// The settings write path, the shortcut changes and the settings controls, over a real settings
// file and a real library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QSettings>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "ApplicationTestSupport.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/Theme.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/ScreenContextSwitch.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/Templates/MeetingTemplates.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records what the services were asked to do.
class RecordingFollowUpWork final : public SettingsFollowUpWork {
public:
    void configureTriggerThresholds(const AppConfig& config) override { thresholdConfigurations.push_back(config); }
    void applySavedConfig(const AppConfig&) override { ++appliedConfigs; }
    void syncLocalAPIServer() override { ++localAPISyncs; }
    bool localAPIControlHandlerInstalled() const override { return handlersInstalled; }
    void stopLocalAPIServerSynchronously() override { ++localAPIStops; }
    void applyDictationHotkey(const HotkeyConfig& hotkey) override { dictationMonitorKeys.push_back(hotkey); }
    void applyMeetingRecordingHotkey(const HotkeyConfig& hotkey) override { meetingMonitorKeys.push_back(hotkey); }
    void stopMeetingRecordingHotkeyMonitor() override { ++meetingMonitorStops; }
    void startMeetingRecordingHotkeyMonitorIfNeeded() override { ++meetingMonitorStarts; }
    void stopComputerUseHotkeyMonitor() override { ++computerUseMonitorStops; }
    void configureComputerUseHotkeyMonitor() override { ++computerUseMonitorConfigurations; }
    bool computerUseAuthorized(const AppConfig&) const override { return consent; }
    void refreshIndicatorVisibility(const AppConfig& config) override { indicatorRefreshes.push_back(config); }
    void applyAppIcon(const std::string& iconID) override { appliedIcons.push_back(iconID); }
    void refreshUpcomingCalendarEvents() override { ++calendarRefreshes; }
    void updateLanternClockAudioClip(const AppConfig& config) override { lanternClips.push_back(config.lanternClockAudioClip); }

    std::vector<AppConfig> thresholdConfigurations;
    int appliedConfigs = 0;
    int localAPISyncs = 0;
    bool handlersInstalled = false;
    int localAPIStops = 0;
    std::vector<HotkeyConfig> dictationMonitorKeys;
    std::vector<HotkeyConfig> meetingMonitorKeys;
    int meetingMonitorStops = 0;
    int meetingMonitorStarts = 0;
    int computerUseMonitorStops = 0;
    int computerUseMonitorConfigurations = 0;
    bool consent = true;
    std::vector<AppConfig> indicatorRefreshes;
    std::vector<std::string> appliedIcons;
    int calendarRefreshes = 0;
    std::vector<std::string> lanternClips;
    std::vector<std::string> recorderWarnings;
};

HotkeyConfig singleKey(std::uint16_t keyCode, std::string label)
{
    return HotkeyConfig{keyCode, std::move(label), std::nullopt, std::nullopt};
}

HotkeyConfig combination(std::uint64_t modifiers, std::uint16_t keyCode)
{
    return HotkeyConfig{HotkeyConfig::combinationKeyCodeMarker, HotkeyConfig::combinationLabel(modifiers, keyCode),
                        modifiers, keyCode};
}

class SettingsChangeTest : public ::testing::Test {
protected:
    SettingsChangeTest()
    {
        testing::offscreenApplication();
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store);
        controller->setSettingsFollowUpWork(&work);
        controller->setRecorderWarningPresenter(
            [this](const std::string& message, const std::string&, std::chrono::milliseconds) {
                work.recorderWarnings.push_back(message);
            });
    }
    ~SettingsChangeTest() override
    {
        controller.reset();
        fs::remove_all(root);
    }

    static fs::path freshRoot()
    {
        const fs::path path = fs::temp_directory_path() / ("tandrel-settings-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }

    void startUp()
    {
        controller->attemptDatabaseStartup();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!controller->hasStarted() && std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(controller->hasStarted());
    }

    AppConfig saved() { return ConfigStore(root / "config.json", credentials).load(); }
    const AppConfig& published() { return controller->appState().config(); }

    fs::path root = freshRoot();
    std::shared_ptr<MemorySecureCredentialStore> credentials = std::make_shared<MemorySecureCredentialStore>();
    bool failSaves = false;
    // A save that fails where the file would replace the old one, as a full or read-only disk makes it.
    ConfigStore configStore{root / "config.json", credentials, [this] {
                                if (failSaves) {
                                    throw std::runtime_error("the settings folder cannot be written");
                                }
                            }};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{root / "recorder.db"};
    RecordingFollowUpWork work;
    std::unique_ptr<AppController> controller;
};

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
    const CustomMeetingTemplate& standUp = stored.customMeetingTemplates.at(1);
    EXPECT_EQ(standUp.id, "stand-up");
    EXPECT_EQ(standUp.name, "Daily Sync");
    EXPECT_EQ(standUp.icon, "paperplane.fill");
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

using ShortcutTarget = SettingsPaneChoices::ShortcutTarget;

class SettingsPaneChangeTest : public SettingsChangeTest {
protected:
    // Whether `action` made exactly one saved write.
    bool wroteOnce(const std::function<void()>& action)
    {
        const int before = work.appliedConfigs;
        action();
        return work.appliedConfigs == before + 1;
    }

    SettingsPaneChanges panes{*controller};
};

TEST_F(SettingsPaneChangeTest, GeneralAppearanceAndShortcutControlsStoreWhatTheyHandIn)
{
    startUp();
    struct Case {
        const char* control;
        std::function<void()> action;
        std::function<bool(const AppConfig&)> stored;
    };
    const Case cases[] = {
        {"open dashboard", [&] { panes.setOpenDashboardOnLaunch(false); }, [](const AppConfig& c) { return !c.openDashboardOnLaunch; }},
        {"next meeting", [&] { panes.setShowNextMeetingInMenuBar(false); }, [](const AppConfig& c) { return !c.showNextMeetingInMenuBar; }},
        {"equalizer", [&] { panes.setShowEqualizer(true); }, [](const AppConfig& c) { return c.showEqualizer; }},
        {"theme dark", [&] { panes.selectAppearancePreference(AppearancePreference::dark); },
         [](const AppConfig& c) { return c.appearancePreference == AppearancePreference::dark && c.darkMode; }},
        {"theme system keeps dark", [&] { panes.selectAppearancePreference(AppearancePreference::system); },
         [](const AppConfig& c) { return c.appearancePreference == AppearancePreference::system && c.darkMode; }},
        {"pill glass", [&] { panes.selectPillGlassStyle("smoke"); }, [](const AppConfig& c) { return c.pillGlassStyle == "smoke"; }},
        {"accent", [&] { panes.selectAccentColor("5ec400"); }, [](const AppConfig& c) { return c.recordingColorHex == "5ec400"; }},
        {"sounds", [&] { panes.setSoundEnabled(false); }, [](const AppConfig& c) { return !c.soundEnabled; }},
        {"threshold typed 10", [&] { panes.setHoldThreshold(ShortcutTarget::dictation, 10); },
         [](const AppConfig& c) { return c.hotkeyTriggerThresholdMS == 50; }},
        {"threshold typed 5000", [&] { panes.setHoldThreshold(ShortcutTarget::meetingRecording, 5000); },
         [](const AppConfig& c) { return c.meetingRecordingHotkeyTriggerThresholdMS == 2000; }},
        {"hands-free", [&] { panes.setHandsFreeMode(false); }, [](const AppConfig& c) { return !c.enableDoubleTapDictation; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_TRUE(wroteOnce(c.action));
        EXPECT_TRUE(c.stored(saved()));
        EXPECT_TRUE(c.stored(published()));
    }
    // Every saved change sets the views' appearance values.
    EXPECT_EQ(Theme::accentOverrideHex, "5ec400");
    EXPECT_EQ(Theme::pillGlassStyleRaw, "smoke");
    EXPECT_TRUE(Theme::showEqualizer);
    panes.selectAccentColor("1E1E2E");
    EXPECT_EQ(Theme::accentOverrideHex, "1E1E2E");
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) { config.recordingColorHex = "1e1e2e"; }));
    EXPECT_EQ(Theme::accentOverrideHex, std::nullopt);
}

TEST_F(SettingsPaneChangeTest, IndicatorControlsRefreshTheIndicatorAndTheCustomPositionWritesNothing)
{
    startUp();
    ASSERT_TRUE(controller->saveIndicatorPosition(200, 40));
    const std::size_t refreshes = work.indicatorRefreshes.size();
    EXPECT_FALSE(wroteOnce([&] { panes.selectIndicatorPosition("Custom (drag to reposition)"); }));
    EXPECT_FALSE(wroteOnce([&] { panes.selectIndicatorPosition("Somewhere"); }));
    EXPECT_EQ(work.indicatorRefreshes.size(), refreshes);
    EXPECT_EQ(saved().indicatorAnchor, IndicatorAnchor::custom);

    EXPECT_TRUE(wroteOnce([&] { panes.selectIndicatorPosition("Bottom Left"); }));
    EXPECT_EQ(saved().indicatorAnchor, IndicatorAnchor::bottomLeading);
    panes.selectRecorderStyle("pill");
    EXPECT_EQ(saved().recorderUIStyle, "pill");
    // The refresh after a write that was not saved works from the settings still in force.
    failSaves = true;
    panes.setShowFloatingIndicator(false);
    ASSERT_EQ(work.indicatorRefreshes.size(), refreshes + 3);
    EXPECT_TRUE(work.indicatorRefreshes.back().showFloatingIndicator);
    failSaves = false;
    panes.setShowFloatingIndicator(false);
    EXPECT_FALSE(work.indicatorRefreshes.back().showFloatingIndicator);

    // Refreshing the user interface refreshes the indicator too.
    controller->refreshUI();
    EXPECT_EQ(work.indicatorRefreshes.size(), refreshes + 5);
}

TEST_F(SettingsPaneChangeTest, TheChosenAppIconIsAppliedEvenWhenItsSaveFails)
{
    startUp();
    panes.selectAppIcon("2d-ice-gold");
    EXPECT_EQ(saved().appIcon, "2d-ice-gold");
    failSaves = true;
    panes.selectAppIcon("2a-lavender-yellow");
    EXPECT_EQ(published().appIcon, "2d-ice-gold");
    EXPECT_EQ(work.appliedIcons, (std::vector<std::string>{"2d-ice-gold", "2a-lavender-yellow"}));
}

TEST_F(SettingsPaneChangeTest, MeetingControlsStoreTheirChoicesAndUnknownLabelsWriteNothing)
{
    startUp();
    for (const auto& refused : std::vector<std::function<void()>>{
             [&] { panes.selectAutoStopPatience("1 Minute"); }, [&] { panes.selectRecordingSavePolicy("prompt"); },
             [&] { panes.selectAutomaticNotes("Sometimes"); }, [&] { panes.selectCustomLLMFormat("anthropic"); }}) {
        EXPECT_FALSE(wroteOnce(refused));
    }
    panes.setAutoRecordMeetings(true);
    panes.selectAutoStopPatience("1 minute");
    panes.selectRecordingSavePolicy("Ask every time");
    panes.selectAutomaticNotes("Off");
    panes.selectChatGPTModel("gpt-5.5");
    panes.selectChatGPTReasoningEffort(SummaryReasoningEffort::automatic);
    panes.selectOpenAIModel("gpt-5.5");
    panes.selectOpenAIReasoningEffort(SummaryReasoningEffort::xhigh);
    panes.setOllamaURL("http://gpu-box.lan:11434 ");
    panes.setOllamaModel("  llama3.2 ");
    panes.selectCustomLLMFormat("Anthropic Messages");
    panes.selectMeetingCleanupModel("");
    panes.setMeetingCleanupModelText("  tiny  ");
    const AppConfig stored = saved();
    EXPECT_TRUE(stored.autoRecordMeetings);
    EXPECT_EQ(stored.meetingAutoStopGraceSeconds, 60);
    EXPECT_EQ(stored.meetingRecordingSavePolicy, MeetingRecordingSavePolicy::prompt);
    EXPECT_EQ(stored.meetingAutoNotesPolicy, "off");
    // The default model and the automatic effort are stored as the empty string.
    EXPECT_EQ(stored.chatGPTModel, "");
    EXPECT_EQ(stored.chatGPTReasoningEffort, "");
    EXPECT_EQ(stored.openAIModel, "gpt-5.5");
    EXPECT_EQ(stored.openAIReasoningEffort, "xhigh");
    EXPECT_EQ(stored.ollamaURL, "http://gpu-box.lan:11434 ");
    EXPECT_EQ(stored.ollamaModel, "llama3.2");
    EXPECT_EQ(stored.customLLMFormat, "anthropic");
    EXPECT_EQ(stored.meetingCleanupModel, "tiny");

    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) {
        config.meetingHookEnabled = true;
        config.meetingHookPath = "/opt/hooks/old.sh";
    }));
    panes.chooseMeetingHookFile("/home/u/./hooks/../bin/after-meeting.sh");
    EXPECT_EQ(saved().meetingHookPath, "/home/u/bin/after-meeting.sh");
    panes.clearMeetingHookPath();
    EXPECT_EQ(saved().meetingHookPath, "");
    EXPECT_TRUE(saved().meetingHookEnabled);
}

TEST_F(SettingsPaneChangeTest, AnAPIKeyReachesTheCredentialStoreAndNeverTheSettingsFile)
{
    startUp();
    EXPECT_TRUE(wroteOnce([&] { panes.setOpenAIAPIKey("sk-test-1234"); }));
    panes.setCustomLLMAPIKey("anthropic-key");
    EXPECT_EQ(credentials->read(SecureCredentialAccount::openAIAPIKey), "sk-test-1234");
    EXPECT_EQ(credentials->read(SecureCredentialAccount::customLLMAPIKey), "anthropic-key");
    std::ifstream file(root / "config.json");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find("openai_api_key"), std::string::npos);
    EXPECT_EQ(text.find("sk-test-1234"), std::string::npos);
    EXPECT_EQ(saved().openAIAPIKey, "sk-test-1234");
}

TEST_F(SettingsPaneChangeTest, DictationNotificationAndComputerUseControls)
{
    startUp();
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) {
        config.mutedMeetingDetectionAppBundleIDs = {"us.zoom.xos", "com.apple.Safari", "us.zoom.xos"};
        config.disabledCalendarIDs = {"work"};
    }));
    EXPECT_FALSE(wroteOnce([&] { panes.selectScheduledMeetingLeadTime("3 minutes"); }));
    panes.setPauseMediaDuringDictation(true);
    panes.setMuteSystemAudioDuringDictation(true);
    panes.setMeetingHookTimeoutSeconds(0);
    panes.setSpeakerIdentificationEnabled(false);
    panes.allowSpeakerRecognition();
    panes.setShowScheduledMeetingNotifications(false);
    panes.selectScheduledMeetingLeadTime("3 min before");
    panes.setShowMeetingDetectionNotification(false);
    panes.updateMutedMeetingDetectionApp("com.google.Chrome", false);
    panes.selectComputerUsePlannerModel("gpt-5.5");
    panes.setComputerUseTimeoutSeconds(615);
    const AppConfig stored = saved();
    EXPECT_TRUE(stored.pauseMediaDuringDictation);
    EXPECT_TRUE(stored.muteSystemAudioDuringDictation);
    EXPECT_EQ(stored.meetingHookTimeoutSeconds, 1);
    EXPECT_TRUE(stored.speakerIdentificationEnabled);
    EXPECT_FALSE(stored.showScheduledMeetingNotifications);
    EXPECT_EQ(stored.scheduledMeetingNotificationLeadTime, ScheduledMeetingNotificationLeadTime::threeMinutes);
    EXPECT_FALSE(stored.showMeetingDetectionNotification);
    EXPECT_EQ(stored.mutedMeetingDetectionAppBundleIDs, (std::vector<std::string>{"com.apple.Safari", "us.zoom.xos"}));
    EXPECT_EQ(stored.computerUsePlannerModel, "");
    EXPECT_EQ(stored.computerUseTimeoutSeconds, 600);

    // A calendar switch reads the upcoming events again, saved or not.
    panes.updateDisabledCalendar("home", true);
    panes.updateDisabledCalendar("home", true);
    EXPECT_EQ(saved().disabledCalendarIDs, (std::vector<std::string>{"home", "work"}));
    failSaves = true;
    panes.updateDisabledCalendar("work", false);
    EXPECT_EQ(work.calendarRefreshes, 3);
    EXPECT_EQ(published().disabledCalendarIDs, (std::vector<std::string>{"home", "work"}));
}

TEST_F(SettingsPaneChangeTest, ScreenContextOffWithdrawsTheVisualConsentAndHoldsWhenItsSaveFails)
{
    startUp();
    const EgressConsentRecord consent{1, "0B3F4C1E-2D5A-4E6F-8A9B-0C1D2E3F4A5B", {}, {}};
    ASSERT_TRUE(controller->updateConfig([&](AppConfig& config) { config.meetingVisualContextEgressConsent = consent; }));
    panes.enableScreenContext();
    EXPECT_TRUE(saved().enableScreenContext);
    // Capture on again never brings the consent back.
    panes.disableScreenContextFailClosed();
    panes.enableScreenContext();
    EXPECT_TRUE(saved().enableScreenContext);
    EXPECT_EQ(saved().meetingVisualContextEgressConsent, std::nullopt);

    ASSERT_TRUE(controller->updateConfig([&](AppConfig& config) { config.meetingVisualContextEgressConsent = consent; }));
    failSaves = true;
    testing::StandardErrorCapture log;
    panes.disableScreenContextFailClosed();
    EXPECT_NE(log.finish().find("egress_revocation_applied_in_memory_after_save_failure"), std::string::npos);
    EXPECT_FALSE(controller->config().enableScreenContext);
    EXPECT_FALSE(published().enableScreenContext);
    EXPECT_EQ(published().meetingVisualContextEgressConsent, std::nullopt);
    EXPECT_TRUE(work.recorderWarnings.empty());
    // The file still says on; the recorded withdrawal wins at every load.
    EXPECT_FALSE(saved().enableScreenContext);
    EXPECT_EQ(saved().meetingVisualContextEgressConsent, std::nullopt);
}

TEST_F(SettingsPaneChangeTest, AWithdrawalThatCannotBeRecordedEitherIsShownAndHoldsInMemory)
{
    startUp();
    panes.enableScreenContext();
    failSaves = true;
    // Nothing can take the place of the fallback record.
    fs::create_directories(root / "config.json.egress-revoked" / "occupied");
    testing::StandardErrorCapture log;
    panes.disableScreenContextFailClosed();
    EXPECT_NE(log.finish().find("egress_revocation_fallback_save_failed"), std::string::npos);
    EXPECT_EQ(work.recorderWarnings,
              std::vector<std::string>{"Sharing is off for now, but the revocation could not be saved"});
    EXPECT_FALSE(published().enableScreenContext);
}

// A permission the test grants and withdraws; asking grants it only when told to.
class StubScreenCapturePermission final : public ScreenCapturePermission {
public:
    bool isGranted() override { return granted; }
    bool requestAccess() override
    {
        ++requests;
        granted = grantsWhenAsked;
        return granted;
    }
    bool granted = false;
    bool grantsWhenAsked = false;
    int requests = 0;
};

class ScreenContextSwitchTest : public SettingsPaneChangeTest {
protected:
    PendingScreenContextRequest pending() const { return store.load(); }

    QSettings defaults{QString::fromStdString((root / "view-defaults.ini").string()), QSettings::IniFormat};
    SettingsPendingScreenContextRequestStore store{defaults};
    StubScreenCapturePermission permission;
    ManualClock wallClock{Clock::WallTime{std::chrono::seconds(1'760'000'000)}};
    ScreenContextSwitch screenContext{*controller, panes, permission, store, wallClock};
    const EgressConsentRecord consent{1, "0B3F4C1E-2D5A-4E6F-8A9B-0C1D2E3F4A5B", {}, {}};
};

TEST_F(ScreenContextSwitchTest, WithoutThePermissionARequestWaitsWithCaptureOffAndAGrantWithinItsTimeTurnsItOn)
{
    startUp();
    ASSERT_TRUE(controller->updateConfig([&](AppConfig& config) {
        config.enableScreenContext = true;
        config.meetingVisualContextEgressConsent = consent;
    }));
    screenContext.handleScreenContextToggle(true);
    EXPECT_EQ(permission.requests, 1);
    EXPECT_FALSE(saved().enableScreenContext);
    EXPECT_EQ(saved().meetingVisualContextEgressConsent, std::nullopt);
    EXPECT_TRUE(pending().enable);
    EXPECT_EQ(pending().requestedAt, 1'760'000'000);
    // The request survives in the view's defaults.
    EXPECT_TRUE(QSettings(defaults.fileName(), QSettings::IniFormat).value("settings.pendingScreenContextEnable").toBool());

    wallClock.advance(std::chrono::seconds(600));
    screenContext.refreshPermissionStatus();
    EXPECT_FALSE(saved().enableScreenContext);
    permission.granted = true;
    screenContext.refreshPermissionStatus();
    EXPECT_TRUE(saved().enableScreenContext);
    EXPECT_FALSE(pending().enable);
    EXPECT_EQ(pending().requestedAt, 0);

    // Withdrawn in the system while capture is on: off at the next refresh.
    permission.granted = false;
    screenContext.refreshPermissionStatus();
    EXPECT_FALSE(saved().enableScreenContext);
}

TEST_F(ScreenContextSwitchTest, ARequestOlderThanItsTimeIsDroppedAndAGrantedOneTurnsOnAtOnce)
{
    startUp();
    screenContext.handleScreenContextToggle(true);
    wallClock.advance(std::chrono::seconds(901));
    EXPECT_TRUE(screenContext.isPendingScreenContextGrantExpired());
    screenContext.refreshPermissionStatus();
    EXPECT_FALSE(pending().enable);
    permission.granted = true;
    screenContext.refreshPermissionStatus();
    EXPECT_FALSE(saved().enableScreenContext);

    // With the permission the switch turns capture on at once; asked and granted likewise.
    screenContext.handleScreenContextToggle(true);
    EXPECT_TRUE(saved().enableScreenContext);
    EXPECT_TRUE(screenContext.screenRecordingGranted());
    screenContext.handleScreenContextToggle(false);
    EXPECT_FALSE(saved().enableScreenContext);
    permission.granted = false;
    permission.grantsWhenAsked = true;
    screenContext.handleScreenContextToggle(true);
    EXPECT_TRUE(saved().enableScreenContext);
    EXPECT_FALSE(pending().enable);

    // A pending request without a time has expired.
    store.save({true, 0});
    EXPECT_TRUE(screenContext.isPendingScreenContextGrantExpired());
    store.save({});
    EXPECT_FALSE(screenContext.isPendingScreenContextGrantExpired());
}

// The grant and the expiry are found by the same refresh: the old request never turns capture on.
TEST_F(ScreenContextSwitchTest, ARequestFoundExpiredWhenThePermissionArrivesLeavesCaptureOff)
{
    startUp();
    screenContext.handleScreenContextToggle(true);
    ASSERT_TRUE(pending().enable);
    wallClock.advance(std::chrono::seconds(901));
    permission.granted = true;
    screenContext.refreshPermissionStatus();
    EXPECT_FALSE(saved().enableScreenContext);
    EXPECT_FALSE(published().enableScreenContext);
    EXPECT_FALSE(pending().enable) << "the expired request is dropped";
    EXPECT_TRUE(screenContext.screenRecordingGranted());
}

TEST_F(SettingsPaneChangeTest, TheCountdownClipIsAPresetOrTheImportedCopyOfTheChosenFile)
{
    startUp();
    EXPECT_TRUE(panes.selectLanternClockClip("Custom…"));
    EXPECT_FALSE(wroteOnce([&] { panes.selectLanternClockClip("CNN"); }));
    EXPECT_TRUE(work.lanternClips.empty());

    // The support folder of this test, not the user's.
    const char* previousDataHome = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> restoredDataHome =
        previousDataHome != nullptr ? std::optional<std::string>(previousDataHome) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    struct Restore {
        std::optional<std::string> value;
        ~Restore() { value ? ::setenv("XDG_DATA_HOME", value->c_str(), 1) : ::unsetenv("XDG_DATA_HOME"); }
    } restore{restoredDataHome};

    const fs::path chosen = root / "picked" / "Jingle.M4A";
    fs::create_directories(chosen.parent_path());
    WavWriter::writeWAV(std::vector<float>(800, 0.1F), chosen);
    panes.importCustomLanternClockClip(chosen);
    const AppConfig imported = saved();
    EXPECT_EQ(imported.lanternClockAudioClip, "custom");
    ASSERT_TRUE(imported.lanternClockCustomAudioPath);
    const fs::path copy = *imported.lanternClockCustomAudioPath;
    EXPECT_EQ(copy.filename(), "custom.M4A");
    EXPECT_EQ(copy.parent_path().filename(), "audio");
    EXPECT_TRUE(fs::exists(copy));

    // A file that cannot be imported is logged and changes nothing.
    testing::StandardErrorCapture log;
    panes.importCustomLanternClockClip(root / "picked" / "Gone.mp3");
    EXPECT_NE(log.finish().find("failed_to_import_custom_audio"), std::string::npos);
    EXPECT_EQ(saved().lanternClockCustomAudioPath, copy.string());

    EXPECT_FALSE(panes.selectLanternClockClip("NDTV"));
    EXPECT_EQ(saved().lanternClockAudioClip, "ndtv");
    EXPECT_EQ(saved().lanternClockCustomAudioPath, std::nullopt);
    EXPECT_EQ(work.lanternClips, (std::vector<std::string>{"custom", "ndtv"}));
}

}  // namespace
}  // namespace tandrel
