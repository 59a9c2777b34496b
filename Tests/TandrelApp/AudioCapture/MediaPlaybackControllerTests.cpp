// Media pausing against real players on the test session bus.
#include <gtest/gtest.h>

#include "Support/MprisTestPlayer.hpp"
#include "TandrelApp/AudioCapture/MediaPlaybackController.hpp"

namespace tandrel {
namespace {

using testing::MprisTestPlayer;

TEST(MediaPlaybackControllerTest, OnlyThePlayingPlayerIsPausedAndOnlyItIsResumed)
{
    MprisTestPlayer music("music", "Playing");
    MprisTestPlayer podcast("podcast", "Paused");
    MediaPlaybackController controller;

    controller.beginDictationMediaPause(true, AudioOutputRouteKind::speakerLike);
    EXPECT_EQ(music.status(), "Paused");
    EXPECT_EQ(podcast.status(), "Paused");
    EXPECT_EQ(controller.pausedForSession(), std::vector<std::string>{music.busName()});
    // A second begin while paused sends nothing more.
    controller.beginDictationMediaPause(true, AudioOutputRouteKind::speakerLike);
    EXPECT_EQ(music.pauseCalls(), 1);

    controller.restoreDictationMediaPause();
    EXPECT_EQ(music.status(), "Playing");
    EXPECT_EQ(podcast.status(), "Paused");
    EXPECT_EQ(podcast.playCalls() + podcast.pauseCalls(), 0);
    EXPECT_TRUE(controller.pausedForSession().empty());
    // A restore without a pause of its own sends nothing.
    controller.restoreDictationMediaPause();
    EXPECT_EQ(music.playCalls(), 1);
}

TEST(MediaPlaybackControllerTest, NothingIsPausedWhenTheOptionIsOffOrTheMicrophoneCannotHearTheSpeakers)
{
    MprisTestPlayer music("music", "Playing");
    MediaPlaybackController controller;
    struct Case {
        bool enabled;
        AudioOutputRouteKind route;
    };
    for (const Case& c : {Case{false, AudioOutputRouteKind::speakerLike}, Case{true, AudioOutputRouteKind::headphoneLike},
                          Case{true, AudioOutputRouteKind::unknown}}) {
        controller.beginDictationMediaPause(c.enabled, c.route);
        controller.restoreDictationMediaPause();
    }
    EXPECT_EQ(music.pauseCalls() + music.playCalls(), 0);
    EXPECT_EQ(music.status(), "Playing");
}

TEST(MediaPlaybackControllerTest, APlayerTheUserRestartedOrStoppedMeanwhileIsLeftAlone)
{
    MprisTestPlayer restarted("restarted", "Playing");
    MprisTestPlayer stopped("stopped", "Playing");
    MediaPlaybackController controller;
    controller.beginDictationMediaPause(true, AudioOutputRouteKind::speakerLike);
    restarted.setStatus("Playing");
    stopped.setStatus("Stopped");
    controller.restoreDictationMediaPause();
    EXPECT_EQ(restarted.playCalls() + stopped.playCalls(), 0);
    EXPECT_EQ(stopped.status(), "Stopped");
}

}  // namespace
}  // namespace tandrel
