#include <gtest/gtest.h>

#include "MeetingStopRecoveryTestSupport.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Policy = MeetingRecordingSavePolicy;
using Prompt = MeetingStopRecoveryPrompt;

class MeetingStopRecoveryDecisionTests : public testing::MeetingStopRecoveryTest {
protected:
    void pass() {
        driver_->resumeMeetingStopJobsAfterOperationalStartup();
        settle();
    }
    void drain() {
        bool done = false;
        const auto run = [](std::shared_ptr<MeetingStopRecoveryDriver> driver, bool* finished) -> Task<void> {
            co_await driver->drainMeetingStopRecoveryForApplicationTermination();
            *finished = true;
        };
        run(driver_, &done).start(main_);
        main_.runUntil([&] { return done; });
    }
};

TEST_F(MeetingStopRecoveryDecisionTests, ThePromptNamesTheMeetingAndSaysWhatTheRecordHolds) {
    struct Case {
        std::string title;
        std::optional<MeetingStopTranscriptionContext> context;
        std::string message;
        std::string informativeStart;
    };
    const std::vector<Case> cases{
        {"Weekly sync", replayable(), "Finish recovering Weekly sync?", "Velloro recovered audio"},
        {"", replayable(), "Finish recovering Meeting?", "Velloro recovered audio"},
        {"  ", std::nullopt, "Finish recovering   ?", "This is an older recovery record"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.message);
        const MadeStop stop = stopMeeting(Policy::prompt, test.context, test.title);
        pass();
        ASSERT_FALSE(presenter_->shown.empty());
        const Prompt& shown = presenter_->shown.back();
        EXPECT_EQ(shown.messageText, test.message);
        EXPECT_EQ(shown.informativeText.rfind(test.informativeStart, 0), 0u) << shown.informativeText;
        EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Save Recording", "Discard Recording", "Later"}));
        presenter_->answer(Prompt::saveResponse);
        settle();
        const auto meeting = library_.meeting(stop.meetingID);
        EXPECT_EQ(job(stop)->state, MeetingStopJobState::completed);
        EXPECT_TRUE(meeting->savedRecordingPath) << "Save keeps the recording, with or without a pinned engine";
        EXPECT_EQ(meeting->title, test.title.empty() || test.title == "  " ? "Meeting" : test.title);
    }
}

TEST_F(MeetingStopRecoveryDecisionTests, LaterShowsTheNextJobAndLeavesItsOwnToTheNextPass) {
    stopMeeting(Policy::prompt, replayable());
    stopMeeting(Policy::prompt, replayable());
    pass();
    ASSERT_EQ(presenter_->shown.size(), 1u) << "one prompt at a time";
    const std::vector<UUID> queued = driver_->pendingPromptJobIDs();
    ASSERT_EQ(queued.size(), 2u);
    driver_->presentNextPendingMeetingStopDecisionIfPossible();
    EXPECT_EQ(presenter_->shown.size(), 1u) << "nothing while one is owned";

    presenter_->answer(Prompt::laterResponse);
    EXPECT_EQ(presenter_->shown.size(), 2u) << "the next job at once";
    EXPECT_EQ(driver_->pendingPromptJobIDs(), std::vector<UUID>{queued[1]}) << "Later is no longer queued";
    presenter_->answer(Prompt::discardResponse);
    settle();
    EXPECT_EQ(library_.meetingStopJob(queued[1])->state, MeetingStopJobState::completed);
    EXPECT_EQ(library_.meetingStopJob(queued[0])->state, MeetingStopJobState::ready);
    EXPECT_TRUE(driver_->pendingPromptJobIDs().empty());
    EXPECT_EQ(presenter_->shown.size(), 2u);

    pass();
    EXPECT_EQ(driver_->pendingPromptJobIDs(), std::vector<UUID>{queued[0]}) << "queued again only by the next pass";
    EXPECT_EQ(presenter_->shown.size(), 3u);
}

TEST_F(MeetingStopRecoveryDecisionTests, AStoredDecisionWinsOverTheAnswer) {
    const MadeStop stop = readyStop(Policy::prompt, std::nullopt);
    const auto claimed = library_.claimMeetingStopJob(stop.arming.jobID, "earlier-run", hooks_.now(), 60);
    library_.setMeetingStopJobSaveDecision(claimed->token, MeetingStopSaveDecision::discard, hooks_.now());
    library_.releaseMeetingStopJobClaim(claimed->token, hooks_.now());
    pass();
    EXPECT_TRUE(presenter_->shown.empty());
    EXPECT_EQ(job(stop)->state, MeetingStopJobState::completed);
    EXPECT_FALSE(library_.meeting(stop.meetingID)->savedRecordingPath);
}

TEST_F(MeetingStopRecoveryDecisionTests, APromptThatCannotBeShownStaysQueued) {
    presenter_->showable = false;
    const MadeStop stop = stopMeeting(Policy::prompt, replayable());
    testing::StandardErrorCapture log;
    pass();
    EXPECT_NE(log.finish().find("meeting_stop_recovery_prompt_pending"), std::string::npos);
    EXPECT_FALSE(driver_->ownsPrompt());
    EXPECT_EQ(driver_->pendingPromptJobIDs(), std::vector<UUID>{stop.arming.jobID});
    presenter_->showable = true;
    driver_->applicationDidBecomeActive();
    EXPECT_EQ(presenter_->shown.size(), 1u) << "shown when the application becomes active";
}

TEST_F(MeetingStopRecoveryDecisionTests, AQueuedJobThatIsGoneIsDroppedAndTheNextShown) {
    stopMeeting(Policy::prompt, replayable());
    stopMeeting(Policy::prompt, replayable());
    presenter_->showable = false;
    pass();
    const std::vector<UUID> queued = driver_->pendingPromptJobIDs();
    ASSERT_EQ(queued.size(), 2u);
    library_.withDatabase([&](sqlite3* db) {
        for (const char* table : {"meeting_stop_job_media", "meeting_stop_jobs"}) {
            const std::string statement =
                std::string("DELETE FROM ") + table + " WHERE job_id = '" + queued[0].lowercaseText() + "'";
            ASSERT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        }
    });
    presenter_->showable = true;
    driver_->presentNextPendingMeetingStopDecisionIfPossible();
    ASSERT_EQ(presenter_->shown.size(), 1u);
    EXPECT_EQ(driver_->pendingPromptJobIDs(), std::vector<UUID>{queued[1]});
}

TEST_F(MeetingStopRecoveryDecisionTests, SealingDuringThePromptEndsItAndStartsNoDecision) {
    const MadeStop stop = stopMeeting(Policy::prompt, replayable());
    pass();
    ASSERT_EQ(presenter_->shown.size(), 1u);
    driver_->sealMeetingStopRecoveryForApplicationTermination();
    ASSERT_EQ(presenter_->dismissed.size(), 1u);
    EXPECT_EQ(presenter_->dismissed[0].id, presenter_->shown[0].id);
    presenter_->answer(Prompt::abortResponse);
    presenter_->answer(Prompt::saveResponse);
    EXPECT_EQ(driver_->ownedTaskCount(), 0u) << "no decision task";
    drain();
    EXPECT_TRUE(driver_->hasSettledOwnersForApplicationTermination());
    EXPECT_EQ(job(stop)->state, MeetingStopJobState::ready);
    EXPECT_EQ(driver_->pendingPromptJobIDs(), std::vector<UUID>{stop.arming.jobID}) << "asked again later";

    driver_->reopenMeetingStopRecoveryAfterApplicationTerminationAbort();
    settle();
    EXPECT_EQ(presenter_->shown.size(), 2u) << "a reopened recovery runs a pass and asks again";
}

TEST_F(MeetingStopRecoveryDecisionTests, DrainingCancelsAndAwaitsEveryTaskAndIsRepeatable) {
    drain();
    EXPECT_TRUE(driver_->hasSettledOwnersForApplicationTermination()) << "settled at once with nothing running";
    drain();
    EXPECT_TRUE(driver_->hasSettledOwnersForApplicationTermination());
    driver_->reopenMeetingStopRecoveryAfterApplicationTerminationAbort();
    settle();

    const MadeStop stop = readyStop(Policy::never, replayable());
    transcriber_->waitSeconds = 1000;
    driver_->resumeMeetingStopJobsAfterOperationalStartup();
    main_.runUntil([&] { return !transcriber_->calls.empty(); });
    drain();
    EXPECT_TRUE(driver_->hasSettledOwnersForApplicationTermination());
    EXPECT_FALSE(driver_->isPassRunning());
    EXPECT_EQ(job(stop)->state, MeetingStopJobState::claimed) << "left for its claim to lapse";
    driver_->resumeMeetingStopJobsAfterOperationalStartup();
    EXPECT_FALSE(driver_->isPassRunning()) << "sealed: nothing starts";
}

TEST_F(MeetingStopRecoveryDecisionTests, ADecisionTaskStartedBeforeTheSealShowsNothingAfterIt) {
    stopMeeting(Policy::prompt, replayable());
    stopMeeting(Policy::prompt, replayable());
    transcriber_->waitSeconds = 1000;
    pass();
    ASSERT_EQ(presenter_->shown.size(), 1u);
    presenter_->answer(Prompt::discardResponse);
    main_.runUntil([&] { return !transcriber_->calls.empty(); });
    driver_->sealMeetingStopRecoveryForApplicationTermination();
    drain();
    EXPECT_EQ(presenter_->shown.size(), 1u) << "the second job is not asked about after the seal";
    EXPECT_EQ(driver_->pendingPromptJobIDs().size(), 1u);
}

}  // namespace
}  // namespace tandrel
