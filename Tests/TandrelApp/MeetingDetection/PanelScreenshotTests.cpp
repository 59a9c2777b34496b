// The notice as a real window on the X server of scripts/with-test-services: placed at the top
// right of the screen that shows the meeting's window, drawn (checked on a screenshot), paused by
// the pointer and answered by a click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <unistd.h>

#include <filesystem>

#include "Concurrency/SystemClock.hpp"
#include "TandrelApp/AppShell/QtMainExecutor.hpp"
#include "TandrelApp/MeetingDetection/MeetingNotificationPanel.hpp"
#include "TandrelApp/MeetingDetection/MeetingSourceWindowLocator.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

QApplication* x11Application() {
    static int argc = 1;
    static char name[] = "TandrelAppMeetingPanelTests";
    static char* argv[] = {name, nullptr};
    if (std::getenv("DISPLAY") == nullptr) {
        return nullptr;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

void pumpUntil(const std::function<bool()>& done, int milliseconds = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST(MeetingNotificationPanelTest, AMeetingWindowsPromptShowsAtTheTopRightPausesUnderThePointerAndAnswersAClick)
{
    if (x11Application() == nullptr) {
        TANDREL_MISSING_SERVICE("no X server ($DISPLAY is not set)");
    }
    // The meeting's window: ours, so the window manager hint names this process.
    QWidget meeting;
    meeting.setWindowTitle(QStringLiteral("Zoom Meeting"));
    meeting.setGeometry(100, 120, 640, 400);
    meeting.show();
    pumpUntil([&] { return meeting.isVisible() && meeting.windowHandle() && meeting.windowHandle()->isExposed(); });

    auto panelView = std::make_unique<MeetingNotificationPanel>();
    MeetingNotificationPanel* panel = panelView.get();
    QtMainExecutor main;
    MeetingNotificationController controller(std::move(panelView), main, SystemClock::shared());
    panel->controller = &controller;

    const MeetingSourceWindowLocator locator(MeetingSourceWindowLocator::x11Desktop(), [panel] { return panel->screens(); });
    const MeetingCandidate candidate("meeting-session:app:us.zoom.xos:1", MeetingCandidate::Platform::zoom, "Zoom",
                                     std::nullopt, {MeetingCandidate::Evidence::audioInputProcess},
                                     std::chrono::system_clock::now(), std::nullopt, std::nullopt, "us.zoom.xos",
                                     static_cast<std::int32_t>(::getpid()), std::nullopt);
    const auto screen = locator.screen(candidate);
    ASSERT_EQ(screen, std::optional<std::size_t>(0));

    std::vector<std::string> events;
    MeetingNotificationController::Request request;
    request.promptID = candidate.id;
    request.title = candidate.subtitle();
    request.subtitle = "Meeting detected";
    request.actionLabel = "Start Recording";
    request.preferredScreen = screen;
    request.platform = MeetingPlatform::zoom;
    request.onStartRecording = [&] { events.push_back("start"); };
    request.onClose = [&] { events.push_back("close"); };
    ASSERT_TRUE(controller.show(std::move(request)));
    QWidget* window = panel->window();
    ASSERT_NE(window, nullptr);
    pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    QTest::qWait(100);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry(), QRect(available.right() + 1 - 372 - 16, available.top() + 16, 372, 76));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window->isActiveWindow());

    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const auto folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    shot.save(QString::fromStdString((folder / "meeting-notification.png").string()));
    // The card covers the top right; the record stripe is red; the desktop beside it is not.
    const QPoint card = window->geometry().topLeft() + QPoint(12, 12);
    const QColor stripe = shot.pixelColor(card + QPoint(16, 32));
    EXPECT_GT(stripe.red(), 200);
    EXPECT_LT(stripe.green(), 120);
    EXPECT_NE(shot.pixelColor(card + QPoint(200, 20)), shot.pixelColor(window->geometry().topLeft() - QPoint(40, -40)));

    // The pointer over the card pauses the countdown; away, it runs again.
    QTest::mouseMove(window, QPoint(200, 40));
    pumpUntil([&] { return controller.isDismissPaused(); });
    EXPECT_TRUE(controller.isDismissPaused());
    QTest::mouseMove(&meeting, QPoint(10, 10));
    pumpUntil([&] { return !controller.isDismissPaused(); });
    EXPECT_FALSE(controller.isDismissPaused());

    // A click on the pill closes the notice, then starts.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(12 + 360 - 60, 12 + 32));
    pumpUntil([&] { return events.size() == 2; });
    EXPECT_EQ(events, (std::vector<std::string>{"close", "start"}));
    EXPECT_FALSE(controller.isVisible());
}

}  // namespace
}  // namespace tandrel
