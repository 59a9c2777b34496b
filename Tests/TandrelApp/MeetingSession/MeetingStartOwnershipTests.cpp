#include "TandrelApp/MeetingSession/MeetingStartOwnership.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <thread>
#include <vector>

namespace tandrel {
namespace {

using State = MeetingStartOwnershipState;
using Disposition = MeetingStartPublicationDisposition;

const std::vector<State> kAllStates = {
    State::preparing,         State::startingCapture,        State::cancellationRequestedBeforeCommit,
    State::captureCommitted,  State::stopRequestedAfterCommit, State::published,
    State::publishedStopRequested, State::stopped,            State::discarded,
};

// Drives a fresh ownership into `target` through the operations the session and the
// coordinator call, so every case starts from a state the real flow can reach.
void reach(MeetingStartOwnership& ownership, State target) {
    switch (target) {
        case State::preparing: break;
        case State::startingCapture: ownership.beginCapture(); break;
        case State::cancellationRequestedBeforeCommit: ownership.requestStop(); break;
        case State::captureCommitted: ownership.commitCapture(); break;
        case State::stopRequestedAfterCommit: ownership.commitCapture(); ownership.requestStop(); break;
        case State::published: ownership.commitCapture(); ownership.publish(); break;
        case State::publishedStopRequested:
            ownership.commitCapture();
            ownership.publish();
            ownership.requestStop();
            break;
        case State::stopped: ownership.markStopped(); break;
        case State::discarded: ownership.markDiscarded(); break;
    }
    ASSERT_EQ(ownership.state(), target);
}

struct Transition {
    State from;
    State to;
};

void expectTransitions(const char* operation, const std::function<void(MeetingStartOwnership&)>& apply,
                       const std::vector<Transition>& table) {
    for (const auto& row : table) {
        MeetingStartOwnership ownership;
        reach(ownership, row.from);
        apply(ownership);
        EXPECT_EQ(ownership.state(), row.to) << operation << " from state " << static_cast<int>(row.from);
    }
}

TEST(MeetingStartOwnershipTests, EachOperationMovesOnlyTheStatesItOwns) {
    expectTransitions("beginCapture", [](auto& o) { o.beginCapture(); },
                      {{State::preparing, State::startingCapture},
                       {State::cancellationRequestedBeforeCommit, State::cancellationRequestedBeforeCommit},
                       {State::captureCommitted, State::captureCommitted},
                       {State::discarded, State::discarded}});
    expectTransitions("commitCapture", [](auto& o) { o.commitCapture(); },
                      {{State::preparing, State::captureCommitted},
                       {State::startingCapture, State::captureCommitted},
                       {State::cancellationRequestedBeforeCommit, State::stopRequestedAfterCommit},
                       {State::published, State::published},
                       {State::stopped, State::stopped},
                       {State::discarded, State::discarded}});
    expectTransitions("requestStop", [](auto& o) { o.requestStop(); },
                      {{State::preparing, State::cancellationRequestedBeforeCommit},
                       {State::startingCapture, State::cancellationRequestedBeforeCommit},
                       {State::cancellationRequestedBeforeCommit, State::cancellationRequestedBeforeCommit},
                       {State::captureCommitted, State::stopRequestedAfterCommit},
                       {State::stopRequestedAfterCommit, State::stopRequestedAfterCommit},
                       {State::published, State::publishedStopRequested},
                       {State::publishedStopRequested, State::publishedStopRequested},
                       {State::stopped, State::stopped},
                       {State::discarded, State::discarded}});
}

TEST(MeetingStartOwnershipTests, OnlyAnUncommittedStartMayReleaseItsCapture) {
    for (State from : kAllStates) {
        MeetingStartOwnership ownership;
        reach(ownership, from);
        const bool uncommitted = from == State::preparing || from == State::startingCapture ||
                                 from == State::cancellationRequestedBeforeCommit;
        EXPECT_EQ(ownership.discardIfUncommitted(), uncommitted) << static_cast<int>(from);
        EXPECT_EQ(ownership.state(), uncommitted ? State::discarded : from) << static_cast<int>(from);
    }
}

TEST(MeetingStartOwnershipTests, PublicationAnswersWhetherTheMeetingMustStopAtOnce) {
    const std::vector<std::tuple<State, Disposition, State>> table = {
        {State::preparing, Disposition::notPublished, State::preparing},
        {State::startingCapture, Disposition::notPublished, State::startingCapture},
        {State::cancellationRequestedBeforeCommit, Disposition::notPublished, State::cancellationRequestedBeforeCommit},
        {State::captureCommitted, Disposition::published, State::published},
        {State::stopRequestedAfterCommit, Disposition::publishedWithStopRequest, State::publishedStopRequested},
        {State::published, Disposition::published, State::published},
        {State::publishedStopRequested, Disposition::publishedWithStopRequest, State::publishedStopRequested},
        {State::stopped, Disposition::notPublished, State::stopped},
        {State::discarded, Disposition::notPublished, State::discarded},
    };
    for (const auto& [from, disposition, after] : table) {
        MeetingStartOwnership ownership;
        reach(ownership, from);
        EXPECT_EQ(ownership.publish(), disposition) << static_cast<int>(from);
        EXPECT_EQ(ownership.state(), after) << static_cast<int>(from);
    }
}

TEST(MeetingStartOwnershipTests, StopAndDiscardMarksWinFromAnyState) {
    for (State from : kAllStates) {
        MeetingStartOwnership stopped;
        reach(stopped, from);
        stopped.markStopped();
        EXPECT_EQ(stopped.state(), State::stopped);
        MeetingStartOwnership discarded;
        reach(discarded, from);
        discarded.markDiscarded();
        EXPECT_EQ(discarded.state(), State::discarded);
    }
}

// A stop racing the commit from the audio thread: whichever lands first, audio that was
// committed is never left for the start to drop.
TEST(MeetingStartOwnershipTests, AStopRacingTheCommitNeverLosesCapturedAudio) {
    for (int round = 0; round < 200; ++round) {
        MeetingStartOwnership ownership;
        ownership.beginCapture();
        std::thread audio([&] { ownership.commitCapture(); });
        ownership.requestStop();
        audio.join();
        EXPECT_EQ(ownership.state(), State::stopRequestedAfterCommit);
        EXPECT_FALSE(ownership.discardIfUncommitted());
        EXPECT_EQ(ownership.publish(), Disposition::publishedWithStopRequest);
    }
}

}  // namespace
}  // namespace tandrel
