// The notice's model over a recording view, on a manual clock and executor: no display needed.
#include <gtest/gtest.h>

#include <chrono>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/MeetingDetection/MeetingNotificationController.hpp"
#include "TandrelApp/MeetingDetection/Support/RecordingNotificationView.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::RecordingView;

class MeetingNotificationControllerTest : public ::testing::Test {
protected:
    MeetingNotificationControllerTest() {
        auto recording = std::make_unique<RecordingView>();
        view = recording.get();
        controller = std::make_unique<MeetingNotificationController>(
            std::move(recording), main, clock,
            Log("meeting-notification", "MeetingNotification", [this](const LogEmission& l) { lines.push_back(l.publicLine); }));
    }
    MeetingNotificationController::Request prompt(std::vector<std::string>& events) {
        MeetingNotificationController::Request request;
        request.promptID = "candidate-1";
        request.title = "Zoom";
        request.subtitle = "Meeting detected";
        request.actionLabel = "Start Recording";
        request.onStartRecording = [&events] { events.push_back("start"); };
        request.onDismiss = [&events] { events.push_back("dismiss"); };
        request.onAutoDismiss = [&events] { events.push_back("auto"); };
        request.onClose = [&events] { events.push_back("close"); };
        return request;
    }
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
        main.runUntilIdle();
    }

    ManualExecutor main;
    ManualClock clock;
    RecordingView* view = nullptr;
    std::vector<std::string> lines;
    std::unique_ptr<MeetingNotificationController> controller;
};

TEST_F(MeetingNotificationControllerTest, APromptShowsAtTheTopRightAndANewNoticeReplacesItWithoutItsClose)
{
    std::vector<std::string> events;
    ASSERT_TRUE(controller->show(prompt(events)));
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(controller->currentPromptID(), "candidate-1");
    EXPECT_TRUE(controller->shownAt());
    EXPECT_EQ(view->frame, QRect(1280 - 372 - 16, 16, 372, 76));
    EXPECT_EQ(view->content.pillWidth, 12 + 7 * 15 + 12);
    EXPECT_FALSE(view->content.splitMode);
    EXPECT_EQ(lines.back(),
              "[meeting-notification] notification_panel_shown has_prompt=true panel_level=1000 width_points=372 height_points=76");

    std::vector<std::string> second;
    auto completion = prompt(second);
    completion.promptID.reset();
    completion.meetingURL = "https://us02web.zoom.us/j/123";
    ASSERT_TRUE(controller->show(std::move(completion)));
    EXPECT_TRUE(events.empty());  // the replaced notice's onClose did not run
    EXPECT_EQ(view->content.platform, MeetingPlatform::zoom);
    EXPECT_FALSE(view->content.splitMode);  // a link without the join action stays single
    EXPECT_EQ(lines.back().find("has_prompt=false") != std::string::npos, true);

    view->screenList.clear();
    EXPECT_FALSE(controller->show(prompt(events)));
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(lines.back(), "[meeting-notification] notification_frame_unavailable");
}

TEST_F(MeetingNotificationControllerTest, HoveringPausesTheCountdownAndLeavingResumesWithTheRest)
{
    std::vector<std::string> events;
    controller->show(prompt(events));
    advance(10);
    controller->pointerEntered();
    EXPECT_TRUE(controller->isDismissPaused());
    EXPECT_TRUE(view->dismissVisible);
    EXPECT_NEAR(controller->remainingDismissDuration(), 5, 1e-6);
    EXPECT_FALSE(view->countdownRunning);
    advance(60);  // paused: nothing happens
    EXPECT_TRUE(controller->isVisible());
    EXPECT_FALSE(view->pendingFade);

    controller->pointerExited();
    EXPECT_FALSE(view->dismissVisible);
    EXPECT_TRUE(view->countdownRunning);
    advance(4.9);
    EXPECT_FALSE(view->pendingFade);
    advance(0.2);
    ASSERT_TRUE(view->pendingFade);
    view->finishFade();
    EXPECT_EQ(events, std::vector<std::string>{"auto"});  // the countdown's end runs onAutoDismiss, not onClose
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(MeetingNotificationControllerTest, TheCountdownsEndingTableOfPointerAndCallbacks)
{
    struct Case {
        const char* name;
        bool withAutoDismiss;
        bool pointerBackDuringFade;
        std::vector<std::string> expected;
    };
    for (const Case& c : {Case{"auto dismiss", true, false, {"auto"}}, Case{"no auto dismiss", false, false, {"close"}},
                          Case{"pointer back in the fade", true, true, {"close"}}}) {
        std::vector<std::string> events;
        auto request = prompt(events);
        if (!c.withAutoDismiss) {
            request.onAutoDismiss = nullptr;
        }
        request.dismissAfter = 3;
        controller->show(std::move(request));
        advance(3);
        ASSERT_TRUE(view->pendingFade) << c.name;
        if (c.pointerBackDuringFade) {
            controller->pointerEntered();
        }
        view->finishFade();
        EXPECT_EQ(events, c.expected) << c.name;
        EXPECT_FALSE(controller->isVisible()) << c.name;
    }

    // Hovering within 0.1 s of the end still leaves 0.1 s.
    std::vector<std::string> events;
    controller->show(prompt(events));
    advance(14.95);
    controller->pointerEntered();
    EXPECT_NEAR(controller->remainingDismissDuration(), 0.1, 1e-6);
}

TEST_F(MeetingNotificationControllerTest, AClickClosesFirstAndThenRunsItsActionAndSplitModeNeedsLinkAndJoin)
{
    std::vector<std::string> events;
    auto request = prompt(events);
    request.meetingURL = "https://meet.google.com/abc-defg-hij";
    request.onJoinAndRecord = [&events] { events.push_back("join-and-record"); };
    request.onJoinOnly = [&events] { events.push_back("join"); };
    controller->show(std::move(request));
    EXPECT_TRUE(view->content.splitMode);
    EXPECT_EQ(view->content.actionLabel, "Join & Record");
    EXPECT_EQ(view->content.platform, MeetingPlatform::googleMeet);
    controller->click(MeetingNotificationController::Action::startRecording);  // "Record Only"
    view->finishFade();
    EXPECT_EQ(events, (std::vector<std::string>{"close", "start"}));

    events.clear();
    controller->show(prompt(events));
    controller->click(MeetingNotificationController::Action::dismiss);
    view->finishFade();
    EXPECT_EQ(events, (std::vector<std::string>{"close", "dismiss"}));
}

TEST(MeetingNotificationFrameTest, TheFrameIsTheInsetTopRightOfTheFirstUsableScreen)
{
    using Controller = MeetingNotificationController;
    const NotificationScreen left{QRect(0, 0, 1280, 800), QRect(0, 28, 1280, 772)};
    const NotificationScreen right{QRect(1280, 0, 1920, 1080), QRect(1280, 0, 1920, 1080)};
    const NotificationScreen narrow{QRect(0, 0, 390, 90), QRect(0, 0, 390, 90)};
    struct Case {
        const char* name;
        std::vector<NotificationScreen> screens;
        std::optional<std::size_t> preferred;
        std::optional<QRect> expected;
    };
    const std::vector<Case> cases{
        {"preferred second screen", {left, right}, 1, QRect(3200 - 372 - 16, 16, 372, 76)},
        {"main screen below its panel", {left, right}, std::nullopt, QRect(1280 - 372 - 16, 28 + 16, 372, 76)},
        {"narrower than panel and margins", {narrow}, std::nullopt, QRect(16, 0, 372, 76)},  // min(maxX - w, minX + m)
        {"no screens", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Controller::verifiedNotificationFrame(c.screens, c.preferred, c.screens.empty() ? std::nullopt
                                                                                                   : std::optional<std::size_t>(0),
                                                        std::nullopt, 372, 76, 16),
                  c.expected)
            << c.name;
    }
}

TEST(MeetingPlatformTest, ALinksHostNamesItsPlatform)
{
    const std::vector<std::pair<std::string, std::optional<MeetingPlatform>>> cases{
        {"https://us02web.zoom.us/j/123", MeetingPlatform::zoom},
        {"https://MEET.GOOGLE.COM/abc-defg-hij", MeetingPlatform::googleMeet},
        {"https://meet.google.com.example.org/x", std::nullopt},
        {"https://teams.microsoft.com/l/meetup-join/x", MeetingPlatform::teams},
        {"https://acme.webex.com/meet/j.php", MeetingPlatform::webex},
        {"https://facetime.apple.com/join", MeetingPlatform::facetime},
        {"https://slack.com/huddle", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& [url, platform] : cases) {
        EXPECT_EQ(detectMeetingPlatform(url), platform) << url;
    }
    EXPECT_EQ(meetingPlatform(MeetingCandidate::Platform::whatsApp), std::nullopt);
    EXPECT_EQ(meetingPlatform(MeetingCandidate::Platform::slack), MeetingPlatform::slack);
}

}  // namespace
}  // namespace tandrel
