#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QMenu>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <unistd.h>

#include <atomic>

#include "ApplicationTestSupport.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Calendar/MeetingNoticePanel.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::offscreenApplication;
using testing::pumpEventsUntil;
using testing::screenshotFolder;

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() { offscreenApplication(); }
    ~ApplicationTest() override { fs::remove_all(root); }

    static fs::path freshRoot()
    {
        const fs::path path = fs::temp_directory_path() / ("tandrel-app-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }

    fs::path root = freshRoot();
    ConfigStore configStore{root / "config.json"};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    // Counts start-up attempts; the library itself is never opened here.
    AppStartupDependencies countingStartup()
    {
        AppStartupDependencies dependencies;
        dependencies.observesDistributedDataChanges = false;
        dependencies.databaseLifecycle.prepareForUse = [this](DictationStore&) {
            ++startupAttempts;
            throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::storageUnavailable);
        };
        return dependencies;
    }

    // Counted where the attempt prepares the library, off the main thread.
    std::atomic<int> startupAttempts = 0;
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{root / "recorder.db"};
    AppController controller{AppIdentity::current(), main, clock, configStore, launchAtLogin, store, countingStartup()};
};

std::vector<std::string> titles(const QMenu& menu)
{
    std::vector<std::string> result;
    for (const QAction* action : menu.actions()) {
        result.push_back(action->isSeparator() ? "---" : action->text().toStdString());
    }
    return result;
}

TEST_F(ApplicationTest, TheTrayMenuListsItsItemsAndARepeatedStartKeepsOneTrayItem)
{
    controller.installStatusBar();
    StatusBarController* first = controller.statusBarController();
    controller.installStatusBar();
    ASSERT_EQ(controller.statusBarController(), first);
    EXPECT_EQ(first->trayIcon().toolTip(), QStringLiteral("Velloro"));

    QMenu& menu = first->menu();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Open Velloro", "Start Meeting Recording", "---",
                                                      "Recent Dictations", "---", "Settings\u2026", "Velloro v0.1.0",
                                                      "Updates come from your package manager", "---", "Quit"}));
    const QAction* recent = menu.actions()[3];
    ASSERT_NE(recent->menu(), nullptr);
    EXPECT_EQ(titles(*recent->menu()), (std::vector<std::string>{"No dictations yet"}));
    EXPECT_FALSE(recent->menu()->actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[7]->isEnabled());

    controller.appState().setIsMeetingRecording(true);
    controller.appState().setIsMeetingRecordingPaused(true);
    menu.popup(QPoint(0, 0));  // opening the menu rebuilds it from the state
    ASSERT_TRUE(pumpEventsUntil([&] { return menu.isVisible(); }));
    EXPECT_EQ(titles(menu)[1], "Resume Meeting Recording");
    EXPECT_EQ(titles(menu)[2], "Stop Meeting Recording");
    EXPECT_EQ(titles(menu)[3], "Discard Meeting Recording...");
    ASSERT_TRUE(menu.grab().save(QString::fromStdString((screenshotFolder() / "tray-menu.png").string())));
    menu.hide();
}

TEST_F(ApplicationTest, TheTrayTooltipShowsTheStageOfAMeetingProcessingUnlessACountdownRuns)
{
    controller.installStatusBar();
    StatusBarController& statusBar = *controller.statusBarController();
    statusBar.setMeetingProcessingStage("Titling");
    EXPECT_EQ(statusBar.trayIcon().toolTip(), QStringLiteral("Velloro \u2014 Titling"));
    statusBar.setCountdownOverride(" 2:00");
    EXPECT_EQ(statusBar.trayIcon().toolTip(), QStringLiteral("Velloro \u2014 2:00"));
    statusBar.setCountdownOverride(std::nullopt);
    statusBar.setMeetingProcessingStage(std::nullopt);
    EXPECT_EQ(statusBar.trayIcon().toolTip(), QStringLiteral("Velloro"));
}

// Without a tray host (the offscreen platform has none) the app says how to reach it instead of
// staying silent.
TEST_F(ApplicationTest, WithoutATrayHostANotificationSaysHowToReachTheApp)
{
    struct RecordingNotifier final : DesktopNotifier {
        void notify(const std::string& summary, const std::string& body) override { posted.emplace_back(summary, body); }
        std::vector<std::pair<std::string, std::string>> posted;
    } notifier;
    controller.setDesktopNotifier(&notifier);
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    controller.installStatusBar();
    ASSERT_EQ(notifier.posted.size(), 1u);
    EXPECT_EQ(notifier.posted[0].first, "Velloro is running without a tray icon");
    EXPECT_NE(notifier.posted[0].second.find("meeting hotkey"), std::string::npos);
    EXPECT_NE(notifier.posted[0].second.find("POST /v1/recording/start"), std::string::npos);
    controller.setDesktopNotifier(nullptr);
}

// While audio is captured the tray's icon carries the recording mark and its tooltip says what is
// recorded and for how long; both return once the capture ends.
TEST_F(ApplicationTest, TheTrayShowsAMeetingOrDictationCaptureAndReturnsAfterwards)
{
    controller.installStatusBar();
    StatusBarController& statusBar = *controller.statusBarController();
    const auto image = [&] { return statusBar.trayIcon().icon().pixmap(64, 64).toImage(); };
    const QImage idle = image();
    const QString idleTooltip = statusBar.trayIcon().toolTip();

    const Date started = currentSystemDate() - std::chrono::duration<double>(125);
    statusBar.setMeetingCapture(StatusBarController::MeetingCapture{"Planning", started, false});
    const QImage recording = image();
    EXPECT_NE(recording, idle);
    const QString tooltip = statusBar.trayIcon().toolTip();
    EXPECT_TRUE(tooltip.startsWith(QStringLiteral("Velloro \u2014 Recording \u201cPlanning\u201d (microphone and other "
                                                  "applications\u2019 audio) for 2:0")))
        << tooltip.toStdString();

    statusBar.setMeetingCapture(StatusBarController::MeetingCapture{"Planning", started, true});
    const QImage paused = image();
    EXPECT_NE(paused, idle);
    EXPECT_NE(paused, recording);
    EXPECT_TRUE(statusBar.trayIcon().toolTip().contains(QStringLiteral("paused")));

    statusBar.setMeetingCapture(std::nullopt);
    EXPECT_EQ(image(), idle);
    EXPECT_EQ(statusBar.trayIcon().toolTip(), idleTooltip);

    statusBar.setDictationListening(true);
    EXPECT_EQ(image(), recording);
    statusBar.setDictationListening(false);
    EXPECT_EQ(image(), idle);
}

TEST_F(ApplicationTest, MenuActionsThatNeedTheLibraryShowTheRecoveryWindowOnce)
{
    controller.installStatusBar();
    QMenu& menu = controller.statusBarController()->menu();
    menu.actions()[0]->trigger();  // Open Velloro while the library is still checking
    QQuickView* window = controller.databaseRecovery().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    menu.actions()[5]->trigger();  // Settings…
    EXPECT_EQ(controller.databaseRecovery().window(), window);
    EXPECT_EQ(window->title(), QStringLiteral("Velloro Library"));
}

TEST_F(ApplicationTest, TheRecoveryWindowFollowsTheAvailabilityAndRetryCallsBack)
{
    AppState& state = controller.appState();
    state.setDatabaseAvailability(DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::writeFailed));
    controller.presentDatabaseRecovery();
    QQuickView& window = *controller.databaseRecovery().window();
    ASSERT_EQ(window.status(), QQuickView::Ready) << window.errors().value(0).toString().toStdString();
    ASSERT_TRUE(pumpEventsUntil([&] { return window.isExposed(); }));

    DatabaseRecoveryModel& model = controller.databaseRecovery().model();
    EXPECT_EQ(model.title(), QStringLiteral("Your library needs attention"));
    EXPECT_EQ(model.message(), QStringLiteral("Velloro stopped using your local library to avoid further changes. "
                                              "Retry will verify the library\u2019s current state."));
    QQuickItem* retry = testing::namedItem(window, "databaseRecovery.retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isEnabled());
    ASSERT_TRUE(window.grabWindow().save(QString::fromStdString((screenshotFolder() / "recovery-unavailable.png").string())));

    QMetaObject::invokeMethod(retry, "clicked");
    ASSERT_TRUE(pumpEventsUntil([&] {
        main.runUntilIdle();
        return startupAttempts == 1 && !state.databasePreparationInFlight();
    }));

    QSignalSpy changed(&model, &DatabaseRecoveryModel::projectionChanged);
    state.setDatabaseAvailability(DatabaseAvailabilityState::checking());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_EQ(model.retryTitle(), QStringLiteral("Checking\u2026"));
    EXPECT_EQ(model.retryHelp(), QStringLiteral("Velloro is checking the local library"));
    model.retry();
    main.runUntilIdle();
    EXPECT_EQ(startupAttempts, 1);
    ASSERT_TRUE(window.grabWindow().save(QString::fromStdString((screenshotFolder() / "recovery-checking.png").string())));

    state.setDatabaseAvailability(DatabaseAvailabilityState::unavailable(DatabaseUnavailableReasonCode::newerAppRequired));
    EXPECT_EQ(model.message(),
              QStringLiteral("This library was created by a newer version of Velloro. Update the app, then try again."));
    controller.databaseRecovery().orderOut();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// An alert rides on a visible window; without one (a tray-only start) it stands in a window of
// its own, application-modal, instead of being lost.
TEST_F(ApplicationTest, AnAlertRidesOnAVisibleWindowAndStandsAloneWithoutOne)
{
    const auto visibleAlert = [] {
        QMessageBox* found = nullptr;
        pumpEventsUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                    found = box;
                }
            }
            return found != nullptr;
        });
        return found;
    };
    controller.installStatusBar();
    EXPECT_TRUE(controller.presentErrorAlert("Meeting failed to start", "Install a model."));
    QMessageBox* standing = visibleAlert();
    ASSERT_NE(standing, nullptr);
    EXPECT_EQ(standing->text(), QStringLiteral("Meeting failed to start"));
    EXPECT_EQ(standing->informativeText(), QStringLiteral("Install a model."));
    EXPECT_EQ(standing->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(standing->windowHandle()->transientParent(), nullptr);
    const QPointer<QMessageBox> closing(standing);
    standing->accept();
    pumpEventsUntil([&] { return closing.isNull() || !closing->isVisible(); });

    controller.presentDatabaseRecovery();
    QQuickView& window = *controller.databaseRecovery().window();
    ASSERT_TRUE(pumpEventsUntil([&] { return window.isExposed(); }));
    EXPECT_TRUE(controller.presentErrorAlert("Meeting not deleted", "The disk is full."));
    QMessageBox* alert = visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Meeting not deleted"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("The disk is full."));
    EXPECT_EQ(alert->windowHandle()->transientParent(), &window);
    alert->accept();
}

}  // namespace
}  // namespace tandrel
