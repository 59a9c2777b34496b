#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/AppDatabaseSnapshotCoordinator.hpp"

namespace tandrel {
namespace {

using Outcome = AppDatabaseSnapshotRefreshOutcome;

Task<void> record(AppDatabaseSnapshotRefreshTicket ticket, std::optional<Outcome>* outcome)
{
    *outcome = co_await ticket.wait();
}

// A coordinator over a load that runs on the real snapshot queue and can be held mid-read.
class AppDatabaseSnapshotCoordinatorTest : public ::testing::Test {
protected:
    AppDatabaseSnapshotCoordinatorTest()
    {
        input.dictationLimit = 50;
    }

    AppDatabaseSnapshotCoordinator::Collaborators collaborators()
    {
        return {
            .load =
                [this](const AppDatabaseSnapshotInput& read) {
                    const int number = ++loads;
                    if (holdNextLoad.exchange(false)) {
                        loadStarted.set_value();
                        releaseLoad.get_future().wait();
                    }
                    if (failLoads) {
                        throw std::runtime_error("disk I/O error");
                    }
                    AppDatabaseSnapshot snapshot;
                    snapshot.totalMeetingCount = number;
                    snapshot.meetingRows.resize(static_cast<std::size_t>(read.dictationLimit));
                    return snapshot;
                },
            .publish = [this](const AppDatabaseSnapshot& snapshot,
                              const AppDatabaseSnapshotInput& read) { published.push_back({snapshot.totalMeetingCount, read}); },
            .handleFailure =
                [this](std::exception_ptr) {
                    ++failuresHandled;
                    return failureDisposition;
                },
            .currentInput = [this]() -> std::optional<AppDatabaseSnapshotInput> { return ownerGone ? std::nullopt : std::optional(input); },
            .isCurrentInput = [this](const AppDatabaseSnapshotInput& read) { return !ownerGone && read == input; },
        };
    }

    // Runs main-thread work until every recorded outcome is in.
    void settle(const std::vector<std::optional<Outcome>*>& outcomes)
    {
        main.runUntil([&] {
            for (const auto* outcome : outcomes) {
                if (!outcome->has_value()) {
                    return false;
                }
            }
            return true;
        });
        main.runUntilIdle();
    }

    AppDatabaseSnapshotRefreshTicket request(std::optional<Outcome>& outcome)
    {
        AppDatabaseSnapshotRefreshTicket ticket = coordinator.requestRefresh(input);
        record(ticket, &outcome).start(main);
        return ticket;
    }

    void drain()
    {
        bool drained = false;
        [](AppDatabaseSnapshotCoordinator& snapshots, bool* done) -> Task<void> {
            co_await snapshots.drain();
            *done = true;
        }(coordinator, &drained).start(main);
        main.runUntil([&] { return drained; });
    }

    // The load is submitted once the main thread is idle; then it reaches the hold on its queue.
    void waitForHeldLoad()
    {
        main.runUntilIdle();
        loadStarted.get_future().wait();
    }

    struct Published {
        std::int64_t loadNumber;
        AppDatabaseSnapshotInput input;
    };

    ManualExecutor main;
    AppDatabaseSnapshotInput input;
    std::atomic<int> loads{0};
    std::atomic<bool> holdNextLoad{false};
    std::atomic<bool> failLoads{false};
    std::promise<void> loadStarted;
    std::promise<void> releaseLoad;
    bool ownerGone = false;
    int failuresHandled = 0;
    AppDatabaseSnapshotFailureDisposition failureDisposition = AppDatabaseSnapshotFailureDisposition::continueLifecycle;
    std::vector<Published> published;
    AppDatabaseSnapshotCoordinator coordinator{main, collaborators()};
};

TEST_F(AppDatabaseSnapshotCoordinatorTest, RequestsOfOneTurnRunOneLoadAndOnlyTheLastIsPublished)
{
    coordinator.open();
    std::optional<Outcome> first, second, third;
    main.post([&] {
        request(first);
        request(second);
        request(third);
    });
    settle({&first, &second, &third});

    EXPECT_EQ(loads, 1);
    EXPECT_EQ(first, Outcome::superseded);
    EXPECT_EQ(second, Outcome::superseded);
    EXPECT_EQ(third, Outcome::published);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].input, input);
}

TEST_F(AppDatabaseSnapshotCoordinatorTest, ARequestDuringALoadSupersedesItAndStartsRightAfter)
{
    coordinator.open();
    holdNextLoad = true;
    std::optional<Outcome> running, waiting;
    main.post([&] { request(running); });
    waitForHeldLoad();
    main.post([&] { request(waiting); });
    main.runUntilIdle();
    releaseLoad.set_value();
    settle({&running, &waiting});

    EXPECT_EQ(running, Outcome::superseded);
    EXPECT_EQ(waiting, Outcome::published);
    EXPECT_EQ(loads, 2);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].loadNumber, 2);
}

TEST_F(AppDatabaseSnapshotCoordinatorTest, InvalidatingDuringALoadPublishesNothingAndDrainsClosed)
{
    coordinator.open();
    holdNextLoad = true;
    std::optional<Outcome> running;
    main.post([&] { request(running); });
    waitForHeldLoad();
    main.post([&] { coordinator.invalidate(); });
    main.runUntilIdle();
    EXPECT_FALSE(coordinator.isClosedAndDrained()) << "the load is still running";

    releaseLoad.set_value();
    settle({&running});
    EXPECT_EQ(running, Outcome::invalidated);
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(coordinator.isClosedAndDrained());
}

TEST_F(AppDatabaseSnapshotCoordinatorTest, AFailedLoadSettlesFailedAndTheOwnerDecidesTheLifecycle)
{
    struct Case {
        AppDatabaseSnapshotFailureDisposition disposition;
        bool staysOpen;
    };
    for (const Case& c : {Case{AppDatabaseSnapshotFailureDisposition::invalidateLifecycle, false},
                          Case{AppDatabaseSnapshotFailureDisposition::continueLifecycle, true}}) {
        AppDatabaseSnapshotCoordinator snapshots(main, collaborators());
        snapshots.open();
        failLoads = true;
        failureDisposition = c.disposition;
        failuresHandled = 0;
        std::optional<Outcome> outcome;
        main.post([&] { record(snapshots.requestRefresh(input), &outcome).start(main); });
        settle({&outcome});
        EXPECT_EQ(outcome, Outcome::failed);
        EXPECT_EQ(failuresHandled, 1);
        EXPECT_EQ(snapshots.isAvailable(), c.staysOpen);
        EXPECT_TRUE(published.empty());
    }
}

TEST_F(AppDatabaseSnapshotCoordinatorTest, ClosedCoordinatorAnswersInvalidatedAndIdleInvalidateKeepsTheEpoch)
{
    std::optional<Outcome> outcome;
    main.post([&] { request(outcome); });
    settle({&outcome});
    EXPECT_EQ(outcome, Outcome::invalidated);
    EXPECT_EQ(loads, 0);

    const auto epoch = coordinator.lifecycleEpoch();
    coordinator.invalidate();
    EXPECT_EQ(coordinator.lifecycleEpoch(), epoch);
    coordinator.open();
    coordinator.open();
    EXPECT_EQ(coordinator.lifecycleEpoch(), epoch + 1);
}

TEST_F(AppDatabaseSnapshotCoordinatorTest, APublicationCoversLaterTicketsOfItsLifecycleOnly)
{
    coordinator.open();
    std::optional<Outcome> outcome;
    AppDatabaseSnapshotRefreshTicket old{0, 0, nullptr};
    main.post([&] { old = request(outcome); });
    settle({&outcome});
    ASSERT_EQ(outcome, Outcome::published);
    EXPECT_TRUE(coordinator.currentPublicationSatisfies(old, input));
    AppDatabaseSnapshotInput other = input;
    other.searchQuery = "standup";
    EXPECT_FALSE(coordinator.currentPublicationSatisfies(old, other));

    coordinator.invalidate();
    coordinator.open();
    std::optional<Outcome> next;
    main.post([&] { request(next); });
    settle({&next});
    EXPECT_FALSE(coordinator.currentPublicationSatisfies(old, input)) << "a ticket of an earlier lifecycle";
}

TEST_F(AppDatabaseSnapshotCoordinatorTest, SupersedeDuringALoadRequestsTheCurrentInputAgain)
{
    coordinator.open();
    holdNextLoad = true;
    std::optional<Outcome> running;
    main.post([&] { request(running); });
    waitForHeldLoad();
    main.post([&] {
        coordinator.supersede();
        input.searchQuery = "budget";
    });
    main.runUntilIdle();
    releaseLoad.set_value();
    settle({&running});
    drain();

    EXPECT_EQ(running, Outcome::superseded);
    ASSERT_EQ(published.size(), 1u) << "the rebase reads the input of the moment";
    EXPECT_EQ(published[0].input.searchQuery, "budget");
    EXPECT_EQ(loads, 2);
}

TEST_F(AppDatabaseSnapshotCoordinatorTest, SupersedeWithNothingOwedCreatesNoWork)
{
    coordinator.open();
    main.post([&] { coordinator.supersede(); });
    main.runUntilIdle();
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(main.pendingCount(), 0u);
}

TEST_F(AppDatabaseSnapshotCoordinatorTest, AGoneOwnerSupersedesThePendingRequestAndClosesTheCoordinator)
{
    coordinator.open();
    std::optional<Outcome> outcome;
    main.post([&] {
        request(outcome);
        ownerGone = true;
    });
    settle({&outcome});
    EXPECT_EQ(outcome, Outcome::superseded);
    EXPECT_FALSE(coordinator.isAvailable());
    EXPECT_EQ(loads, 0);
}

}  // namespace
}  // namespace tandrel
