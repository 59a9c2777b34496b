// The meeting preparation banner: its model over the state without a display, the view drawn
// offscreen once, and the window that carries it while a start prepares.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "ApplicationTestSupport.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Application/MeetingPreparationWindow.hpp"

namespace tandrel {
namespace {

using testing::offscreenApplication;
using testing::screenshotFolder;

TEST(MeetingPreparationBannerModel, FollowsTheStartsStatusAndProgressWhileItPrepares)
{
    ManualExecutor main;
    AppState state(main);
    int cancels = 0;
    MeetingPreparationBanner banner(state, [&cancels] { ++cancels; });
    QSignalSpy changed(&banner, &MeetingPreparationBanner::changed);
    EXPECT_FALSE(banner.shown());

    state.setIsMeetingStarting(true);
    EXPECT_TRUE(banner.shown());
    EXPECT_EQ(banner.title(), QStringLiteral("Preparing transcription"));
    EXPECT_EQ(banner.statusText(), QStringLiteral("Meeting transcription will start shortly."));
    EXPECT_FALSE(banner.hasProgress()) << "no progress yet: the indicator spins";

    state.setMeetingStartStatus(std::string("Downloading Parakeet..."));
    EXPECT_EQ(banner.statusText(), QStringLiteral("Downloading Parakeet..."));
    const struct {
        double reported;
        double shown;
    } fractions[] = {{0.25, 0.25}, {1.4, 1.0}, {-0.2, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const auto& fraction : fractions) {
        state.setMeetingStartProgress(fraction.reported);
        EXPECT_TRUE(banner.hasProgress());
        EXPECT_DOUBLE_EQ(banner.progress(), fraction.shown) << fraction.reported;
    }
    state.setMeetingStartProgress(std::nullopt);
    EXPECT_FALSE(banner.hasProgress());

    banner.cancel();
    EXPECT_EQ(cancels, 1) << "Cancel cancels the preparation";
    state.setIsMeetingStarting(false);
    EXPECT_FALSE(banner.shown()) << "gone as soon as the start is over";
    EXPECT_GE(changed.count(), 8);
}

TEST(MeetingPreparationBannerView, DrawsOffscreenAndItsWindowShowsOnlyWhileAStartPrepares)
{
    offscreenApplication();
    ManualExecutor main;
    AppState state(main);
    int cancels = 0;
    MeetingPreparationWindow preparation(state, [&cancels] { ++cancels; });
    EXPECT_EQ(preparation.window(), nullptr) << "no window before the first start";

    state.setMeetingStartStatus(std::string("Loading the transcription model so that the meeting can be transcribed live "
                                            "while it records, which takes a little while on the first start"));
    state.setMeetingStartProgress(0.6);
    state.setIsMeetingStarting(true);
    QQuickView* window = preparation.window();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->status(), QQuickView::Ready) << window->errors().value(0).toString().toStdString();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return window->isExposed(); }));
    QCoreApplication::processEvents();

    QQuickItem* status = testing::namedItem(*window, "preparation.status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->property("lineCount").toInt(), 2) << "a long status wraps to two lines and is cut there";
    EXPECT_TRUE(status->property("truncated").toBool());
    EXPECT_TRUE(testing::namedItem(*window, "preparation.ring")->isVisible());
    EXPECT_FALSE(testing::namedItem(*window, "preparation.spinner")->isVisible());
    const QImage picture = window->grabWindow();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromStdString((screenshotFolder() / "meeting-preparation-banner.png").string())));

    QQuickItem* cancel = testing::namedItem(*window, "preparation.cancel");
    ASSERT_NE(cancel, nullptr);
    QMetaObject::invokeMethod(cancel, "clicked");
    EXPECT_EQ(cancels, 1);

    state.setMeetingStartProgress(std::nullopt);
    EXPECT_TRUE(testing::namedItem(*window, "preparation.spinner")->isVisible());
    state.setIsMeetingStarting(false);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace tandrel
