// The settings controls' changes, each one write of the write path, over a real settings file.
#include <cstdlib>
#include <fstream>

#include <QSettings>

#include "Concurrency/ManualClock.hpp"
#include "SettingsChangeTestFixture.hpp"
#include "TandrelApp/AppShell/Theme.hpp"
#include "TandrelApp/Application/ScreenContextSwitch.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::SettingsChangeTest;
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
