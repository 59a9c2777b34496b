#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Sleep.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationCoordinator.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationPreparationError.hpp"
#include "TandrelApp/Application/AppTerminationOwner.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Reply = ApplicationTerminationReply;

// A meeting that records when the quit comes: its ordinary stop pipeline takes `pipelineTime`.
class FakeMeetings final : public MeetingTerminationParticipant {
public:
    FakeMeetings(Clock& clock, std::vector<std::string>& log) : clock_(clock), log_(log) {}

    void sealForApplicationTermination() override { log_.push_back("meetings sealed"); }
    Task<void> settleCaptureForApplicationTermination() override
    {
        log_.push_back("meeting stop armed");
        try {
            co_await sleep(clock_, pipelineTime);
        } catch (const CancellationError&) {
            log_.push_back("meeting settlement cancelled");
            throw;
        }
        log_.push_back("meeting saved");
        if (!settles) {
            throw ApplicationTerminationPreparationError(ApplicationTerminationPreparationError::Case::meetingDidNotSettle);
        }
    }
    Task<void> settleImportsForApplicationTermination() override { co_return; }
    Task<void> drainMeetingStopRecoveryForApplicationTermination() override { co_return; }
    Task<void> checkpointCachedEditsForApplicationTermination() override
    {
        log_.push_back("cached edits written");
        co_return;
    }
    bool hasSettledOwnersForApplicationTermination() const override { return true; }
    Task<void> settleImportsAfterApplicationTerminationAbort() override
    {
        log_.push_back("imports settled after abort");
        co_return;
    }
    void reopenMeetingStopRecoveryAfterApplicationTerminationAbort() override { log_.push_back("stop recovery reopened"); }
    void reopenSavePromptsAfterApplicationTerminationAbort() override { log_.push_back("save prompts reopened"); }

    Clock::Duration pipelineTime = 0s;
    bool settles = true;

private:
    Clock& clock_;
    std::vector<std::string>& log_;
};

// Hotkeys and the local API.
class FakeEntryServices final : public EntryServicesTerminationParticipant {
public:
    explicit FakeEntryServices(std::vector<std::string>& log) : log_(log) {}
    void stopForApplicationTermination() override { log_.push_back("hotkeys and local API stopped"); }
    Task<void> drainForApplicationTermination() override { co_return; }
    bool isSettledForApplicationTermination() const override { return true; }
    void restartAfterApplicationTerminationAbort() override { log_.push_back("hotkeys and local API restarted"); }

private:
    std::vector<std::string>& log_;
};

class FakeTranscription final : public TranscriptionTerminationParticipant {
public:
    explicit FakeTranscription(std::vector<std::string>& log) : log_(log) {}
    Task<bool> shutdownForApplicationTermination() override
    {
        log_.push_back("transcription shut down");
        co_return cleanShutdowns-- > 0;
    }
    int cleanShutdowns = 1;

private:
    std::vector<std::string>& log_;
};

// The account sign-ins: a sign-out still writing its marker when the quit comes.
class FakeAccounts final : public AccountTerminationParticipant {
public:
    FakeAccounts(Clock& clock, std::vector<std::string>& log) : clock_(clock), log_(log) {}
    void invalidateAuthorizationAttemptForApplicationTermination() override { log_.push_back("sign-in admission sealed"); }
    Task<void> settleForApplicationTermination() override
    {
        co_await sleep(clock_, signOutTime);
        log_.push_back("sign-out finished");
    }
    Clock::Duration signOutTime = 0s;

private:
    Clock& clock_;
    std::vector<std::string>& log_;
};

class AppTerminationOwnerTest : public ::testing::Test {
protected:
    AppTerminationOwnerTest()
    {
        state.setDatabaseAvailability(DatabaseAvailabilityState::available());
        AppTerminationOwner::Host host;
        host.hasStarted = [] { return true; };
        host.entryServicesStarted = [] { return true; };
        host.databaseReads = [] { return nullptr; };
        host.waitForFreshSnapshot = [this]() -> Task<std::optional<AppDatabaseSnapshotRefreshOutcome>> {
            log.push_back("fresh snapshot");
            co_return snapshotOutcome;
        };
        host.closeServices = [this] { log.push_back("observers closed"); };
        host.sealCalendar = [this] {
            if (recordCalendar) {
                log.push_back("calendar sealed");
            }
        };
        host.calendarSettled = [this] { return calendarSettled; };
        host.resumeCalendar = [this] {
            if (recordCalendar) {
                log.push_back("calendar monitoring resumed");
            }
        };
        owner = std::make_shared<AppTerminationOwner>(state, store, std::move(host));
        owner->setServices({&meetings, nullptr, &entryServices, &transcription});
        coordinator = std::make_shared<ApplicationTerminationCoordinator>(
            main, clock, owner, [this](bool terminate) { replies.push_back(terminate); });
    }

    Reply quit()
    {
        Reply reply = Reply::terminateCancel;
        main.post([&] { reply = coordinator->requestTermination(); });
        main.runUntilIdle();
        return reply;
    }

    void advance(Clock::Duration delay)
    {
        clock.advance(delay);
        main.runUntilIdle();
    }

    testing::TemporaryDirectory folder;
    ManualExecutor main;
    ManualClock clock;
    AppState state{main};
    DictationStore store{folder / "recorder.db"};
    std::vector<std::string> log;
    std::vector<bool> replies;
    std::optional<AppDatabaseSnapshotRefreshOutcome> snapshotOutcome = AppDatabaseSnapshotRefreshOutcome::published;
    // The calendar's seal and its rest, logged only by the tests that look at them.
    bool recordCalendar = false;
    bool calendarSettled = true;
    FakeMeetings meetings{clock, log};
    FakeEntryServices entryServices{log};
    FakeTranscription transcription{log};
    std::shared_ptr<AppTerminationOwner> owner;
    std::shared_ptr<ApplicationTerminationCoordinator> coordinator;
};

TEST_F(AppTerminationOwnerTest, AQuitWhileAMeetingRecordsWaitsForItsStopPipelineThenEnds)
{
    meetings.pipelineTime = 45s;
    EXPECT_EQ(quit(), Reply::terminateLater);
    EXPECT_TRUE(state.isTerminationAdmissionSealed());
    bool refused = false;
    main.post([&] { refused = !state.applicationServiceTasks().start([]() -> Task<void> { co_return; }()); });
    main.runUntilIdle();
    EXPECT_TRUE(refused);  // no new service work once sealed

    advance(44s);
    EXPECT_TRUE(replies.empty());
    advance(1s);
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(log, (std::vector<std::string>{"meetings sealed", "hotkeys and local API stopped", "meeting stop armed",
                       "meeting saved", "cached edits written", "observers closed", "transcription shut down"}));
    EXPECT_TRUE(state.isTerminationAdmissionSealed());
}

TEST_F(AppTerminationOwnerTest, APreparationStillRunningAt90SecondsReopensAdmissionAndRestartsTheEntryServices)
{
    meetings.pipelineTime = 5min;
    EXPECT_EQ(quit(), Reply::terminateLater);
    advance(90s);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_FALSE(state.isTerminationAdmissionSealed());
    EXPECT_EQ(log, (std::vector<std::string>{"meetings sealed", "hotkeys and local API stopped", "meeting stop armed",
                       "meeting settlement cancelled", "imports settled after abort", "fresh snapshot",
                       "save prompts reopened", "stop recovery reopened", "hotkeys and local API restarted"}));
    bool admitted = false;
    main.post([&] {
        admitted = state.applicationServiceTasks().start([]() -> Task<void> { co_return; }())
            && state.libraryProviderTasks().start([]() -> Task<void> { co_return; }());
    });
    main.runUntilIdle();
    EXPECT_TRUE(admitted);
}

TEST_F(AppTerminationOwnerTest, AReopenedQuitWhoseSnapshotIsNotPublishedLeavesTheEntryServicesStopped)
{
    meetings.settles = false;
    snapshotOutcome = AppDatabaseSnapshotRefreshOutcome::failed;
    EXPECT_EQ(quit(), Reply::terminateLater);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_FALSE(state.isTerminationAdmissionSealed());
    EXPECT_EQ(std::count(log.begin(), log.end(), "hotkeys and local API restarted"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "cached edits written"), 0);  // nothing after the failed step
}

TEST_F(AppTerminationOwnerTest, AnUncleanTranscriptionShutdownKeepsTheAppSealedAndTheNextQuitCommitsAgain)
{
    transcription.cleanShutdowns = 0;
    EXPECT_EQ(quit(), Reply::terminateLater);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_TRUE(state.isTerminationAdmissionSealed());

    transcription.cleanShutdowns = 1;
    log.clear();
    EXPECT_EQ(quit(), Reply::terminateLater);
    EXPECT_EQ(replies, (std::vector<bool>{false, true}));
    EXPECT_EQ(log, (std::vector<std::string>{"observers closed", "transcription shut down"}));
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

TEST_F(AppTerminationOwnerTest, AQuitSealsTheAccountSignInsAndWaitsForTheirWork)
{
    FakeAccounts accounts{clock, log};
    accounts.signOutTime = 5s;
    owner->setAccounts(&accounts);
    EXPECT_EQ(quit(), Reply::terminateLater);
    advance(4s);
    EXPECT_TRUE(replies.empty());
    advance(1s);
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(log, (std::vector<std::string>{"meetings sealed", "sign-in admission sealed", "hotkeys and local API stopped",
                       "meeting stop armed", "meeting saved", "sign-out finished", "cached edits written",
                       "observers closed", "transcription shut down"}));
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

// Meeting detection whose stop chain (the service's stop and the attribution helper's exit) takes
// `stopTime` to finish.
class FakeMeetingDetection final : public MeetingDetectionTerminationParticipant {
public:
    FakeMeetingDetection(Clock& clock, std::vector<std::string>& log) : clock_(clock), log_(log) {}
    void sealForApplicationTermination(bool withdrawPrompt) override
    {
        running = false;
        log_.push_back(withdrawPrompt ? "detection stopped, prompt withdrawn" : "detection stopped");
    }
    Task<void> settleForApplicationTermination() override
    {
        co_await sleep(clock_, stopTime);
        stopped = true;
        log_.push_back("detection settled");
    }
    bool isSettledForApplicationTermination() const override { return !running && stopped && settles; }
    void restartAfterApplicationTerminationAbort() override
    {
        running = true;
        log_.push_back("detection restarted");
    }
    Clock::Duration stopTime = 0s;
    bool running = true;
    bool stopped = false;
    bool settles = true;

private:
    Clock& clock_;
    std::vector<std::string>& log_;
};

class AppTerminationOwnerDetectionTest : public AppTerminationOwnerTest {
protected:
    AppTerminationOwnerDetectionTest() { owner->setServices({&meetings, nullptr, &entryServices, &transcription, &detection}); }
    FakeMeetingDetection detection{clock, log};
};

TEST_F(AppTerminationOwnerDetectionTest, AQuitStopsDetectionAtTheSealAndEndsOnlyOnceItsStopHasSettled)
{
    detection.stopTime = 3s;
    EXPECT_EQ(quit(), Reply::terminateLater);
    EXPECT_FALSE(detection.running);
    advance(2s);
    EXPECT_TRUE(replies.empty());
    advance(1s);
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(log, (std::vector<std::string>{"meetings sealed", "hotkeys and local API stopped",
                       "detection stopped, prompt withdrawn", "meeting stop armed", "meeting saved", "detection settled",
                       "cached edits written", "observers closed", "transcription shut down"}));

    // The last-resort seal as the process ends stops detection again but leaves the panel alone.
    log.clear();
    main.runNow([&] { owner->performLastResortTerminationSeal(); });
    EXPECT_EQ(std::count(log.begin(), log.end(), "detection stopped"), 1);
}

TEST_F(AppTerminationOwnerDetectionTest, DetectionThatDoesNotSettleRefusesTheQuitAndRunsAgainAfterIt)
{
    detection.settles = false;
    EXPECT_EQ(quit(), Reply::terminateLater);
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_FALSE(state.isTerminationAdmissionSealed());
    EXPECT_TRUE(detection.running);
    // Reopening waits for detection's stop before it restarts it with the entry services.
    const auto settledAgain = std::find(std::next(std::find(log.begin(), log.end(), "detection settled")), log.end(),
                                        std::string("detection settled"));
    ASSERT_NE(settledAgain, log.end()) << "the reopen did not settle detection first";
    EXPECT_LT(settledAgain, std::find(log.begin(), log.end(), "detection restarted"));
    EXPECT_EQ(log.back(), "detection restarted");
}

TEST_F(AppTerminationOwnerTest, AQuitSealsTheCalendarAtEveryStepAndACalendarStillRunningKeepsTheAppOpen)
{
    recordCalendar = true;
    EXPECT_EQ(quit(), Reply::terminateLater);
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(log, (std::vector<std::string>{"calendar sealed", "meetings sealed", "hotkeys and local API stopped",
                       "calendar sealed", "meeting stop armed", "meeting saved", "cached edits written", "calendar sealed",
                       "observers closed", "transcription shut down"}));

    // A calendar timer or task still in flight: the quit is abandoned, and the calendar starts
    // afresh under the settings once admission reopens.
    AppState reopened{main};
    reopened.setDatabaseAvailability(DatabaseAvailabilityState::available());
    AppTerminationOwner::Host host;
    host.hasStarted = [] { return true; };
    host.databaseReads = [] { return nullptr; };
    host.waitForFreshSnapshot = []() -> Task<std::optional<AppDatabaseSnapshotRefreshOutcome>> {
        co_return AppDatabaseSnapshotRefreshOutcome::published;
    };
    host.sealCalendar = [this] { log.push_back("calendar sealed"); };
    host.calendarSettled = [] { return false; };
    host.resumeCalendar = [this] { log.push_back("calendar monitoring resumed"); };
    const auto unsettled = std::make_shared<AppTerminationOwner>(reopened, store, std::move(host));
    std::vector<bool> outcome;
    const auto attempt = std::make_shared<ApplicationTerminationCoordinator>(
        main, clock, unsettled, [&outcome](bool terminate) { outcome.push_back(terminate); });
    log.clear();
    main.post([&] { static_cast<void>(attempt->requestTermination()); });
    main.runUntilIdle();
    EXPECT_EQ(outcome, std::vector<bool>{false});
    EXPECT_FALSE(reopened.isTerminationAdmissionSealed());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"calendar sealed", "calendar monitoring resumed"}));
}

}  // namespace
}  // namespace tandrel
