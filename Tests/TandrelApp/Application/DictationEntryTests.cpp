// The dictation coordinator as operational start-up installs it: a desktop without key events is
// told once, warnings reach a desktop notification, and Quit waits while a voice note records.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ApplicationTestSupport.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Dictation/Support/DictationStandIns.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"
#include "TandrelApp/Calendar/MeetingNoticePanel.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SummaryRecordingNotifier final : public DesktopNotifier {
public:
    void notify(const std::string& summary, const std::string&) override { sent.push_back(summary); }
    std::vector<std::string> sent;
};

class NoDesktopKeys final : public HotkeyEventSource {
public:
    bool start(Handler) override { return false; }
    void stop() override {}
};

class SilentRecorder final : public DictationAudioRecording {
public:
    explicit SilentRecorder(fs::path file) : file_(std::move(file)) {}
    void setPreferredInputDeviceID(std::optional<std::uint32_t>) override {}
    std::optional<std::uint32_t> preferredInputDeviceID() const override { return std::nullopt; }
    void setKeepsAudioGraphWarm(bool) override {}
    bool keepsAudioGraphWarm() const override { return false; }
    void beginExplicitWarmup(std::optional<std::uint32_t>) override {}
    void warmUp(std::optional<std::uint32_t>) override {}
    void activateWarmEngine(std::optional<std::uint32_t>) override {}
    void coolDown() override {}
    UUID start() override { return UUID::random(); }
    std::optional<fs::path> stop() override
    {
        WavWriter::writeWAV(std::vector<float>(1600, 0.0f), file_);
        return file_;
    }
    void cancel() override {}
    float currentPower() const override { return -160.0f; }

private:
    fs::path file_;
};

class DictationEntryTest : public ::testing::Test {
protected:
    DictationEntryTest()
    {
        testing::offscreenApplication();
        store.prepareForUse();
    }
    ~DictationEntryTest() override { controller.reset(); }

    void startUp()
    {
        AppStartupDependencies dependencies;
        dependencies.observesDistributedDataChanges = false;
        dependencies.databaseLifecycle.presentVoiceNoteTerminationWarning = [this](const std::string& title, const std::string&) {
            refusals.push_back(title);
        };
        dependencies.dictationCoordinator = [this](DictationCoordinatorEnvironment& app) {
            DictationCoordinator::Dependencies parts;
            parts.recorder = std::make_shared<SilentRecorder>(folder / "take.wav");
            parts.duckingController = std::make_shared<testing::NoDucking>();
            parts.mediaPlaybackController = std::make_shared<testing::NoMedia>();
            parts.routingController = std::make_shared<testing::FixedDictationRoute>(AudioOutputRouteKind::headphoneLike);
            parts.hotkeySource = std::make_shared<NoDesktopKeys>();
            parts.clock = &clock;
            parts.latencyLogURL = folder / "dictation-latency.log";
            return DictationCoordinator::make(app, parts);
        };
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store,
                                                     dependencies);
        controller->setDesktopNotifier(&notifier);
        controller->attemptDatabaseStartup();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (controller->appState().databasePreparationInFlight() && std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_EQ(controller->appState().databaseAvailability(), DatabaseAvailabilityState::available());
    }

    void pump(DictationCoordinator& dictation)
    {
        (void)dictation.audioSessionManager().stateForTesting();
        main.runUntilIdle();
    }

    testing::TemporaryHome home;
    testing::TemporaryDirectory folder;
    ConfigStore configStore{folder / "config.json"};
    XDGAutostartLaunchAtLoginManager launchAtLogin{folder / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{folder / "recorder.db"};
    SummaryRecordingNotifier notifier;
    std::vector<std::string> refusals;
    std::unique_ptr<AppController> controller;
};

TEST_F(DictationEntryTest, WithoutDesktopKeysTheUserIsToldOnceAndVoiceNotesStillWork)
{
    startUp();
    DictationCoordinator* dictation = controller->dictation();
    ASSERT_NE(dictation, nullptr);
    EXPECT_EQ(std::count(notifier.sent.begin(), notifier.sent.end(), "Global hotkeys are unavailable"), 1);
    controller->startOperationalSubsystems();  // a second start-up says nothing more
    EXPECT_EQ(std::count(notifier.sent.begin(), notifier.sent.end(), "Global hotkeys are unavailable"), 1);

    // A voice note from the menu owns the microphone: Quit is refused until it is stopped.
    dictation->toggleVoiceNoteRecording();
    pump(*dictation);
    dictation->audioSessionManager().recorder().onFirstCapturedAudioBuffer(currentSystemDate());
    pump(*dictation);
    EXPECT_FALSE(dictation->canTerminateApplicationSafely());
    controller->quitApp();
    EXPECT_FALSE(controller->isFinishingTermination());
    EXPECT_FALSE(controller->appState().isTerminationAdmissionSealed()) << "refused before anything was sealed";
    EXPECT_EQ(refusals, std::vector<std::string>{"Finish the current Voice Note before quitting"});
    dictation->stop();
    pump(*dictation);
    EXPECT_TRUE(dictation->canTerminateApplicationSafely());
}

TEST_F(DictationEntryTest, ALibraryOutageAtStopIsReportedThroughADesktopNotification)
{
    startUp();
    DictationCoordinator* dictation = controller->dictation();
    ASSERT_NE(dictation, nullptr);
    dictation->arm();
    dictation->start();
    pump(*dictation);
    controller->transitionDatabaseUnavailable(DatabaseUnavailableReasonCode::writeFailed);
    dictation->stop();
    pump(*dictation);
    main.runUntilIdle();
    EXPECT_NE(std::find(notifier.sent.begin(), notifier.sent.end(), DictationCoordinator::libraryUnavailableWarning),
              notifier.sent.end());
    EXPECT_FALSE(fs::exists(folder / "take.wav")) << "moved out of the temporary area, not left to its sweep";
}

// No recorder panel exists: the tray's tooltip carries the microphone's level while dictating.
TEST_F(DictationEntryTest, WhileADictationRecordsTheTrayShowsTheMicrophoneLevel)
{
    startUp();
    DictationCoordinator* dictation = controller->dictation();
    ASSERT_NE(dictation, nullptr);
    ASSERT_NE(controller->statusBarController(), nullptr);
    const QSystemTrayIcon& tray = controller->statusBarController()->trayIcon();
    dictation->toggleVoiceNoteRecording();
    pump(*dictation);
    dictation->audioSessionManager().recorder().onFirstCapturedAudioBuffer(currentSystemDate());
    pump(*dictation);
    EXPECT_TRUE(tray.toolTip().contains(QStringLiteral("Dictating"))) << tray.toolTip().toStdString();
    EXPECT_TRUE(tray.toolTip().contains(QString::fromUtf8("▯▯▯▯▯▯▯▯"))) << "silence lights no step of the meter";
    dictation->cancel();
    pump(*dictation);
    EXPECT_FALSE(tray.toolTip().contains(QString::fromUtf8("▯"))) << "no meter once the dictation ended";
}

// The shortcuts pane's saved hands-free switch and hold threshold reach the dictation shortcut.
TEST_F(DictationEntryTest, TheSavedHandsFreeSwitchAndHoldThresholdReachTheDictationShortcut)
{
    startUp();
    HotkeyMonitor& monitor = controller->dictation()->hotkeyMonitor();
    EXPECT_TRUE(monitor.doubleTapEnabled);
    SettingsPaneChanges panes(*controller);
    panes.setHandsFreeMode(false);
    EXPECT_FALSE(monitor.doubleTapEnabled) << "a double tap starts nothing";
    panes.setHoldThreshold(SettingsPaneChoices::ShortcutTarget::dictation, 400);
    EXPECT_DOUBLE_EQ(monitor.startDelay().count(), 0.4);
    panes.setHandsFreeMode(true);
    EXPECT_TRUE(monitor.doubleTapEnabled);
}

}  // namespace
}  // namespace tandrel
