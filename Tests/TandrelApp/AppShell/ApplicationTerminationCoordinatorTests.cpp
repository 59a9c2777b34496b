#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationCoordinator.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Phase = ApplicationTerminationPhase;
using Reply = ApplicationTerminationReply;
using Receipt = ApplicationTerminationPreparationReceipt;

// An owner whose preparation waits, like a meeting's stop pipeline, for `stopPipeline` and then
// for `preparationTime` on the clock, checking for cancellation as the controller does.
class FakeOwner final : public ApplicationTerminationOwning {
public:
    explicit FakeOwner(Clock& clock) : clock_(clock) {}

    bool preflightApplicationTermination() override
    {
        log.push_back("preflight");
        if (duringPreflight) {
            duringPreflight();
        }
        return preflightAnswer;
    }
    void sealTerminationAdmission(const UUID&) override
    {
        log.push_back("seal");
        sealed = true;
    }
    Task<Receipt> prepareDurableTermination(UUID attemptID) override
    {
        log.push_back("prepare");
        try {
            co_await stopPipeline.wait();
            log.push_back("stop pipeline ended");
            co_await sleep(clock_, preparationTime);
            checkCancellation();
        } catch (const CancellationError&) {
            log.push_back("preparation cancelled");
            throw;
        }
        if (preparationFails) {
            throw std::runtime_error("meeting did not settle");
        }
        Receipt receipt{attemptID, expectedApplicationTerminationPreparationPhases(), true};
        if (spoilReceipt) {
            spoilReceipt(receipt);
        }
        co_return receipt;
    }
    Task<ApplicationTerminationFinalReceipt> commitTermination(UUID attemptID, Receipt preparation) override
    {
        log.push_back("commit");
        committedWith.push_back(preparation);
        bool quiescent = true;
        if (!quiescentCommits.empty()) {
            quiescent = quiescentCommits.front();
            quiescentCommits.pop_front();
        }
        co_return ApplicationTerminationFinalReceipt{
            attemptID, std::move(preparation), expectedApplicationTerminationCommitPhases(), quiescent};
    }
    Task<void> reopenTerminationAdmission(UUID) override
    {
        log.push_back("reopen");
        sealed = false;
        co_return;
    }
    void performLastResortTerminationSeal() override { log.push_back("last-resort seal"); }

    Latch<std::monostate> stopPipeline;
    Clock::Duration preparationTime = 0s;
    bool preflightAnswer = true;
    bool preparationFails = false;
    std::function<void()> duringPreflight;
    std::function<void(Receipt&)> spoilReceipt;
    std::deque<bool> quiescentCommits;
    std::vector<std::string> log;
    std::vector<Receipt> committedWith;
    bool sealed = false;

private:
    Clock& clock_;
};

class ApplicationTerminationCoordinatorTest : public ::testing::Test {
protected:
    Reply request()
    {
        Reply reply = Reply::terminateCancel;
        main.post([&] { reply = coordinator->requestTermination(); });
        main.runUntilIdle();
        return reply;
    }

    void endStopPipeline()
    {
        owner->stopPipeline.resolve({});
        main.runUntilIdle();
    }

    void advance(Clock::Duration delay)
    {
        clock.advance(delay);
        main.runUntilIdle();
    }

    ManualExecutor main;
    ManualClock clock;
    std::shared_ptr<FakeOwner> owner = std::make_shared<FakeOwner>(clock);
    std::vector<bool> replies;
    std::shared_ptr<ApplicationTerminationCoordinator> coordinator = std::make_shared<ApplicationTerminationCoordinator>(
        main, clock, owner, [this](bool terminate) { replies.push_back(terminate); });
};

TEST_F(ApplicationTerminationCoordinatorTest, AQuitWhileAMeetingRecordsWaitsForItsStopPipelineThenTerminates)
{
    owner->preparationTime = 30s;
    EXPECT_EQ(request(), Reply::terminateLater);
    EXPECT_TRUE(owner->sealed);
    EXPECT_EQ(request(), Reply::terminateLater);  // a second request starts nothing new

    advance(59s);
    endStopPipeline();
    advance(29s);
    EXPECT_TRUE(replies.empty());
    advance(1s);  // the preparation ends at 89 s, inside the limit
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(owner->log, (std::vector<std::string>{"preflight", "seal", "prepare", "stop pipeline ended", "commit"}));
    EXPECT_EQ(coordinator->state(), ApplicationTerminationCoordinator::StateKind::committed);
    EXPECT_EQ(request(), Reply::terminateNow);
}

TEST_F(ApplicationTerminationCoordinatorTest, APreparationStillRunningAt90SecondsIsCancelledAndAdmissionReopened)
{
    owner->stopPipeline.resolve({});
    owner->preparationTime = 1h;
    EXPECT_EQ(request(), Reply::terminateLater);
    advance(89s);
    EXPECT_TRUE(replies.empty());
    advance(1s);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_EQ(owner->log, (std::vector<std::string>{"preflight", "seal", "prepare", "stop pipeline ended",
                              "preparation cancelled", "reopen"}));
    EXPECT_FALSE(owner->sealed);
    EXPECT_EQ(coordinator->state(), ApplicationTerminationCoordinator::StateKind::idle);
    EXPECT_EQ(clock.pendingTimerCount(), 0u);

    // The next quit is a fresh attempt.
    owner->preparationTime = 0s;
    EXPECT_EQ(request(), Reply::terminateLater);
    EXPECT_EQ(replies, (std::vector<bool>{false, true}));
}

TEST_F(ApplicationTerminationCoordinatorTest, AnUnusablePreparationIsRefusedLikeAFailedOne)
{
    const std::vector<std::pair<std::string, std::function<void(Receipt&)>>> spoilers{
        {"another order", [](Receipt& r) { std::swap(r.phases[1], r.phases[2]); }},
        {"a phase missing", [](Receipt& r) { r.phases.pop_back(); }},
        {"a phase repeated", [](Receipt& r) { r.phases.push_back(Phase::checkpointDatabase); }},
        {"a commit phase added", [](Receipt& r) { r.phases.push_back(Phase::closeServices); }},
        {"another attempt", [](Receipt& r) { r.attemptID = UUID::random(); }},
        {"owners not settled", [](Receipt& r) { r.allDurableOwnersSettled = false; }},
        {"the preparation throws", nullptr},
    };
    for (const auto& [name, spoil] : spoilers) {
        SCOPED_TRACE(name);
        owner = std::make_shared<FakeOwner>(clock);
        owner->stopPipeline.resolve({});
        owner->spoilReceipt = spoil;
        owner->preparationFails = !spoil;
        replies.clear();
        coordinator = std::make_shared<ApplicationTerminationCoordinator>(
            main, clock, owner, [this](bool terminate) { replies.push_back(terminate); });

        EXPECT_EQ(request(), Reply::terminateLater);
        EXPECT_EQ(replies, std::vector<bool>{false});
        EXPECT_EQ(owner->log, (std::vector<std::string>{"preflight", "seal", "prepare", "stop pipeline ended", "reopen"}));
        EXPECT_EQ(coordinator->state(), ApplicationTerminationCoordinator::StateKind::idle);
        EXPECT_EQ(clock.pendingTimerCount(), 0u);  // the time limit went with the attempt
    }
}

TEST_F(ApplicationTerminationCoordinatorTest, ANonQuiescentCommitKeepsTheAppSealedAndTheNextQuitRetriesOnlyTheCommit)
{
    owner->stopPipeline.resolve({});
    owner->quiescentCommits = {false, false, true};
    EXPECT_EQ(request(), Reply::terminateLater);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_TRUE(owner->sealed);
    EXPECT_EQ(coordinator->state(), ApplicationTerminationCoordinator::StateKind::needsCommitRetry);

    EXPECT_EQ(request(), Reply::terminateLater);
    EXPECT_EQ(request(), Reply::terminateLater);
    EXPECT_EQ(replies, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(owner->log, (std::vector<std::string>{"preflight", "seal", "prepare", "stop pipeline ended", "commit",
                              "commit", "commit"}));
    ASSERT_EQ(owner->committedWith.size(), 3u);
    EXPECT_EQ(owner->committedWith[1], owner->committedWith[0]);
    EXPECT_EQ(owner->committedWith[2], owner->committedWith[0]);
    EXPECT_EQ(request(), Reply::terminateNow);
}

TEST_F(ApplicationTerminationCoordinatorTest, ARefusedPreflightCancelsAndARequestDuringItIsCancelledToo)
{
    std::vector<Reply> nested;
    owner->duringPreflight = [&] { nested.push_back(coordinator->requestTermination()); };
    owner->preflightAnswer = false;
    EXPECT_EQ(request(), Reply::terminateCancel);
    EXPECT_EQ(nested, std::vector<Reply>{Reply::terminateCancel});
    EXPECT_FALSE(owner->sealed);
    EXPECT_EQ(coordinator->state(), ApplicationTerminationCoordinator::StateKind::idle);
    EXPECT_TRUE(replies.empty());
}

TEST_F(ApplicationTerminationCoordinatorTest, AGoneOwnerRefusesAndTheEmptyOwnerTerminatesAtOnce)
{
    owner.reset();
    EXPECT_EQ(request(), Reply::terminateCancel);

    auto empty = std::make_shared<EmptyApplicationTerminationOwner>();
    coordinator = std::make_shared<ApplicationTerminationCoordinator>(
        main, clock, empty, [this](bool terminate) { replies.push_back(terminate); });
    EXPECT_EQ(request(), Reply::terminateLater);
    EXPECT_EQ(replies, std::vector<bool>{true});
}

TEST(ApplicationTerminationPhaseTest, RawValuesAreTheCaseNamesInAttemptOrder)
{
    std::vector<std::string> names;
    for (const auto* phases : {&expectedApplicationTerminationPreparationPhases(), &expectedApplicationTerminationCommitPhases()}) {
        for (const auto phase : *phases) {
            names.emplace_back(rawValue(phase));
            EXPECT_EQ(applicationTerminationPhaseFromRawValue(rawValue(phase)), phase);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sealAdmission", "settleCapture", "settleImports", "drainBackgroundWork",
                         "drainDatabaseSearch", "checkpointDatabase", "closeServices", "shutdownTranscription", "finalize"}));
    EXPECT_EQ(applicationTerminationPhaseFromRawValue("SealAdmission"), std::nullopt);
}

}  // namespace
}  // namespace tandrel
