// Push-to-talk end to end on the test desktop: XTest holds the dictation key on the private X
// server, espeak-ng speaks into the private sound server's test microphone, the real recorder
// records it, whisper.cpp transcribes it with a generated model, the library stores the row and
// the text is pasted into a focused Qt line edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <X11/keysym.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Engines/GeneratedWhisperTranscription.hpp"
#include "Platform/Accessibility/SharedAccessibilityTree.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "Platform/X11/XConnection.hpp"
#include "TandrelApp/AppShell/QtMainExecutor.hpp"
#include "TandrelApp/AppShell/Support/XTestClient.hpp"
#include "TandrelApp/AppShell/X11HotkeyEventSource.hpp"
#include "TandrelApp/AudioCapture/AudioDuckingController.hpp"
#include "TandrelApp/AudioCapture/CoreAudioDuckingDeviceClient.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRouteController.hpp"
#include "TandrelApp/AudioCapture/MediaPlaybackController.hpp"
#include "TandrelApp/AudioCapture/PasteController.hpp"
#include "TandrelApp/AudioCapture/RouteAwareDictationRecorder.hpp"
#include "TandrelApp/AudioCapture/SoundServerDeviceReader.hpp"
#include "TandrelApp/AudioCapture/SystemPasteboard.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/Dictation/Support/DictationStandIns.hpp"
#include "TandrelApp/Dictation/DictationVoiceNoteRecovery.hpp"
#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"
#include "TandrelApp/ScreenContext/ScreenContextSession.hpp"
#include "TandrelApp/ScreenContext/Support/TextWindowOnScreen.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QTest::qWait(20);
    }
    return done();
}

// Held dictations only: the voice-note recovery store (in `folder`) is never used.
class DesktopEnvironment final : public DictationCoordinatorEnvironment, public DictationVoiceNoteRecoveryEnvironment {
public:
    DesktopEnvironment(QtMainExecutor& main, DictationStore& store, std::shared_ptr<TranscriptionCoordinator> transcriber,
                       BackendOption backend, const fs::path& folder)
        : main_(main),
          store_(store),
          transcriber_(std::move(transcriber)),
          backend_(std::move(backend)),
          retained_(folder / "retained"),
          recoveryStore_(folder / "support", folder / "artifacts", ::geteuid()),
          recovery_(recoveryStore_, *this, DictationVoiceNoteRecovery::defaultKeptAudioDirectory(recoveryStore_))
    {
        configuration.soundEnabled = false;
    }
    Executor& mainExecutor() override { return main_; }
    const AppConfig& config() const override { return configuration; }
    const BackendOption& selectedBackend() const override { return backend_; }
    bool isTerminationAdmissionSealed() const override { return false; }
    bool requireDatabaseAvailable(DatabaseActionBoundary) override { return true; }
    bool isDatabaseAvailable() const override { return true; }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode) override {}
    bool hasStarted() const override { return true; }
    bool isMicrophoneAuthorized() const override { return true; }
    bool isComputerUseCommandActive() const override { return false; }
    bool isMeetingRecordingOrStopping() const override { return false; }
    bool blockDictationForMeetingActivityIfNeeded() override { return false; }
    bool isMeetingActivityIdle() const override { return true; }
    void suppressMeetingPrompts() override {}
    void resumeMeetingPrompts() override {}
    void reevaluateMeetingDetection() override {}
    void showDictationState(DictationState) override {}
    void showWarning(const std::string& message, const std::string&, double) override { warnings.push_back(message); }
    void showFailure(const std::string& summary, const std::string&) override { warnings.push_back(summary); }
    std::optional<std::string> missingSpeechModelMessage() const override { return std::nullopt; }
    void publishDictationState(DictationState) override {}
    void playSound(std::string_view) override {}
    std::shared_ptr<TranscriptionCoordinator> transcriptionCoordinator() override { return transcriber_; }
    bool isPostProcessorReady() const override { return postProcessorReady; }
    std::vector<nlohmann::json> serializedCustomWords() const override { return {}; }
    DictationStore& dictationStore() override { return store_; }
    void refreshAfterDictationStored() override {}
    void paste(const std::string& text) override { PasteController::paste(text, SystemPasteboard::general()); }
    void checkLanternClockActivation(const std::string&) override {}
    fs::path retainedAudioDirectory() const override { return retained_; }
    void showDictationLevel(std::function<float()>) override {}
    void typeText(const std::string& text) override { PasteController::typeText(text); }
    DictationVoiceNoteRecovery& voiceNoteRecovery() override { return recovery_; }
    bool isVoiceNoteOutput() const override { return false; }
    bool isStreamingSessionRunning() const override { return false; }

    std::vector<std::string> warnings;
    AppConfig configuration;
    bool postProcessorReady = false;

private:
    QtMainExecutor& main_;
    DictationStore& store_;
    std::shared_ptr<TranscriptionCoordinator> transcriber_;
    BackendOption backend_;
    fs::path retained_;
    VoiceNoteRecoveryStore recoveryStore_;
    DictationVoiceNoteRecovery recovery_;
};

// The event tokens of the latency log, in the order written.
std::vector<std::string> latencyEvents(const fs::path& file)
{
    std::ifstream input(file);
    std::vector<std::string> events;
    for (std::string line; std::getline(input, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first.rfind("event=", 0) == 0) {
            events.push_back(first.substr(6));
        }
    }
    return events;
}

std::ptrdiff_t indexOf(const std::vector<std::string>& events, const std::string& event)
{
    const auto found = std::find(events.begin(), events.end(), event);
    return found == events.end() ? -1 : found - events.begin();
}

// The test's own Qt application on the test X server, made once for the process.
QApplication& desktopApplication()
{
    static int argc = 1;
    static char name[] = "TandrelAppDictationDesktopTests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    static QApplication application(argc, argv);
    return application;
}

TemporaryArtifactManager desktopArtifacts(const fs::path& folder)
{
    return TemporaryArtifactManager{folder / "artifacts", TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                    "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E42", TemporaryArtifactManager::defaultExpirationInterval};
}

// The desktop's real recorder, route, ducking, media and hotkey for a dictation.
DictationCoordinator::Dependencies desktopDependencies(TemporaryArtifactManager& artifacts, const fs::path& folder)
{
    DictationCoordinator::Dependencies dependencies;
    dependencies.recorder =
        RouteAwareDictationRecorder::make(artifacts, std::make_shared<SerialQueue>("test.route-aware-dictation-recorder-lifecycle"));
    dependencies.routingController = DictationAudioRouteController::make(
        std::make_unique<SoundServerDeviceReader>(), std::make_shared<SerialQueue>("test.dictation-audio-route"), false);
    dependencies.duckingController = std::make_shared<AudioDuckingController>(
        std::make_shared<CoreAudioDuckingDeviceClient>(std::make_unique<SoundServerDeviceReader>()),
        std::make_shared<SerialQueue>("test.audio-ducking"), 0.5, 0.05, folder / "ducking.json");
    dependencies.mediaPlaybackController = std::make_shared<MediaPlaybackController>();
    dependencies.hotkeySource = std::make_shared<X11HotkeyEventSource>();
    dependencies.latencyLogURL = folder / "dictation-latency.log";
    return dependencies;
}

TEST(DictationDesktopTest, HoldingTheHotkeyPastesTheStoredTranscriptAndAShortPressIsDiscarded)
{
    if (std::getenv("DISPLAY") == nullptr || !testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no X server or sound server: run through scripts/with-test-services");
    }
    desktopApplication();
    QtMainExecutor main;

    testing::TemporaryDirectory folder;
    DictationStore store(folder / "library.db");
    store.prepareForUse();

    const testing::GeneratedWhisperTranscription whisper(folder.path());
    DesktopEnvironment environment(main, store, whisper.coordinator, whisper.backend(), folder.path());

    TemporaryArtifactManager artifacts = desktopArtifacts(folder.path());
    const auto dictation = DictationCoordinator::make(environment, desktopDependencies(artifacts, folder.path()));
    dictation->hotkeyMonitor().start();
    ASSERT_TRUE(dictation->hotkeyMonitor().isStarted());

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* lineEdit = new QLineEdit;
    layout->addWidget(lineEdit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    lineEdit->setFocus();

    testing::XTestClient keyboard;
    ASSERT_TRUE(keyboard.isOpen());
    {
        testing::BackgroundCommand speech(testing::speechCommand("please meet me in new york at noon"));
        keyboard.key(XK_Super_L, true);
        QTest::qWait(2000);
        keyboard.key(XK_Super_L, false);
    }
    ASSERT_TRUE(waitUntil([&] { return store.recentDictations(10, 0).size() == 1; }, 90000)) << "no dictation row";
    const std::string stored = store.recentDictations(10, 0).front().rawText;
    EXPECT_FALSE(stored.empty());
    EXPECT_TRUE(waitUntil([&] { return lineEdit->text().toStdString() == stored; }, 5000))
        << "pasted: \"" << lineEdit->text().toStdString() << "\" stored: \"" << stored << "\"";
    ASSERT_TRUE(waitUntil([&] { return dictation->state() == DictationState::idle; }, 5000));

    dictation->latencyLogWriter().flush();
    const auto events = latencyEvents(folder / "dictation-latency.log");
    const auto armed = indexOf(events, "ui_armed");
    const auto begun = indexOf(events, "threshold_met");
    const auto stopped = indexOf(events, "stop");
    ASSERT_GE(armed, 0);
    EXPECT_LT(armed, begun);
    EXPECT_LT(begun, stopped);
    EXPECT_LT(stopped, indexOf(events, "ready_for_transcription"));

    // A press just past the start delay records a few frames only: discarded, nothing pasted.
    lineEdit->clear();
    keyboard.key(XK_Super_L, true);
    QTest::qWait(290);
    keyboard.key(XK_Super_L, false);
    ASSERT_TRUE(waitUntil([&] { return dictation->state() == DictationState::idle && !dictation->audioSessionManager().hasActiveSession(); }, 5000));
    QTest::qWait(1000);
    EXPECT_EQ(store.recentDictations(10, 0).size(), 1u);
    EXPECT_TRUE(lineEdit->text().isEmpty());
    dictation->latencyLogWriter().flush();
    // Depending on when the first frames arrive the take is too short or empty; a start timer that
    // fires late makes the press a cancelled one. Every way, nothing is kept.
    const auto after = latencyEvents(folder / "dictation-latency.log");
    EXPECT_TRUE(indexOf(after, "short_recording") >= 0 || indexOf(after, "stop_without_wav") >= 0 ||
                indexOf(after, "cancelled") > stopped);

    dictation->hotkeyMonitor().stop();
}

// Dictating into another application's line edit (the Qt text window, read over the session's
// accessibility bus) with screen context and the post-processor on.
TEST(DictationDesktopTest, DictatingIntoAnotherApplicationStoresItsContextAndHandsItToThePostProcessor)
{
    const auto x = platform::XConnection::open();
    if (std::getenv("DISPLAY") == nullptr || !x || !testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no X server or sound server: run through scripts/with-test-services");
    }
    if (!testing::connectedTree()) {
        TANDREL_MISSING_SERVICE("the session bus launches no accessibility bus");
    }
    desktopApplication();
    QtMainExecutor main;
    testing::TemporaryDirectory folder;
    DictationStore store(folder / "library.db");
    store.prepareForUse();

    const auto postProcessor = std::make_shared<testing::ContextRecordingPostProcessor>();
    TranscriptionCoordinator::Options options;
    options.makePostProcessor = [postProcessor](const Qwen3PostProcessorConfiguration&) { return postProcessor; };
    const testing::GeneratedWhisperTranscription whisper(folder.path(), std::move(options));
    DesktopEnvironment environment(main, store, whisper.coordinator, whisper.backend(), folder.path());
    environment.configuration.enableScreenContext = true;
    environment.configuration.enablePostProcessor = true;
    environment.postProcessorReady = true;

    testing::WindowManagerStandIn manager(*x);
    platform::SharedAccessibilityTree accessibility(std::chrono::milliseconds(250));
    testing::TextWindowOnScreen window(TANDREL_TEXT_WINDOW, manager, accessibility);
    ASSERT_TRUE(window.open({"Quarterly budget review", "Dear team", "-1", "text"}));

    TemporaryArtifactManager artifacts = desktopArtifacts(folder.path());
    DictationCoordinator::Dependencies dependencies = desktopDependencies(artifacts, folder.path());
    dependencies.captureContext = [capture = DictationContextCapture(screenContextDesktopOfThisSession(
                                       accessibility, [](std::int32_t) { return std::optional<std::string>("org.example.notes"); }))] {
        return std::optional(capture.capture());
    };
    const auto dictation = DictationCoordinator::make(environment, std::move(dependencies));
    dictation->hotkeyMonitor().start();
    ASSERT_TRUE(dictation->hotkeyMonitor().isStarted());

    testing::XTestClient keyboard;
    ASSERT_TRUE(keyboard.isOpen());
    {
        testing::BackgroundCommand speech(testing::speechCommand("see you all on friday"));
        keyboard.key(XK_Super_L, true);
        QTest::qWait(2000);
        keyboard.key(XK_Super_L, false);
    }
    ASSERT_TRUE(waitUntil([&] { return store.recentDictations(10, 0).size() == 1; }, 90000)) << "no dictation row";
    EXPECT_EQ(store.recentDictations(10, 0).front().appContext, "Notes Window|org.example.notes|doc:Dear team");
    const auto contexts = postProcessor->contexts();
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(contexts[0], "App: Notes Window\nDocument context: Dear team");
    ASSERT_TRUE(waitUntil([&] { return dictation->state() == DictationState::idle; }, 5000));
    dictation->hotkeyMonitor().stop();
}

}  // namespace
}  // namespace tandrel
