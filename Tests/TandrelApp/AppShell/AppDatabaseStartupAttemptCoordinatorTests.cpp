#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/AppDatabaseStartupAttemptCoordinator.hpp"

namespace tandrel {
namespace {

using Token = AppDatabaseStartupAttemptCoordinator::Token;

// Attempts that wait until the test lets them return.
class AppDatabaseStartupAttemptCoordinatorTest : public ::testing::Test {
protected:
    bool start()
    {
        return coordinator.start([this](Token token) -> Task<void> {
            tokens.push_back(token.value);
            return waitForRelease();
        });
    }
    Task<void> waitForRelease()
    {
        std::shared_ptr<Latch<bool>> latch = release;
        co_await latch->wait();
    }

    ManualExecutor main;
    // Lets the attempts started so far return.
    std::shared_ptr<Latch<bool>> release = std::make_shared<Latch<bool>>();
    std::vector<std::uint64_t> tokens;
    AppDatabaseStartupAttemptCoordinator coordinator{main};
};

TEST_F(AppDatabaseStartupAttemptCoordinatorTest, AnInvalidatedAttemptBlocksANewOneUntilItsTaskHasReturned)
{
    ASSERT_TRUE(start());
    main.runUntilIdle();
    EXPECT_TRUE(coordinator.isCurrent(Token{1}));

    coordinator.invalidate();
    EXPECT_FALSE(coordinator.isCurrent(Token{1}));
    EXPECT_FALSE(start()) << "the invalidated attempt is still unwinding";

    release->resolve(true);
    main.runUntilIdle();
    EXPECT_FALSE(coordinator.hasRegisteredAttempt());
    release = std::make_shared<Latch<bool>>();
    ASSERT_TRUE(start());
    main.runUntilIdle();
    EXPECT_EQ(tokens, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_TRUE(coordinator.isCurrent(Token{2}));
    release->resolve(true);
    main.runUntilIdle();
}

TEST_F(AppDatabaseStartupAttemptCoordinatorTest, QuittingSuspendsTheCurrentAttemptAndAsksForARestart)
{
    ASSERT_TRUE(start());
    main.runUntilIdle();
    coordinator.recordSnapshotFailure(Token{1}, std::make_exception_ptr(std::runtime_error("disk I/O error")));
    coordinator.suspendForApplicationTermination();
    EXPECT_TRUE(coordinator.restartAfterApplicationTerminationAbort());
    EXPECT_FALSE(coordinator.isCurrent(Token{1}));
    EXPECT_EQ(coordinator.takeSnapshotFailure(Token{1}), nullptr) << "forgotten with the token";
    release->resolve(true);
    main.runUntilIdle();
    EXPECT_FALSE(start()) << "no attempt starts while quitting";

    coordinator.clearSuspension();
    EXPECT_TRUE(start());
    main.runUntilIdle();
}

TEST_F(AppDatabaseStartupAttemptCoordinatorTest, ASnapshotFailureIsHandedOnlyToTheAttemptItWasRecordedFor)
{
    ASSERT_TRUE(start());
    main.runUntilIdle();
    coordinator.recordSnapshotFailure(Token{1}, std::make_exception_ptr(std::runtime_error("disk I/O error")));
    EXPECT_EQ(coordinator.takeSnapshotFailure(Token{2}), nullptr);
    EXPECT_NE(coordinator.takeSnapshotFailure(Token{1}), nullptr);
    EXPECT_EQ(coordinator.takeSnapshotFailure(Token{1}), nullptr) << "taken once";
    release->resolve(true);
    main.runUntilIdle();
}

}  // namespace
}  // namespace tandrel
