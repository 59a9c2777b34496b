#include <gtest/gtest.h>

#include "MeetingStopRecoveryTestSupport.hpp"
#include "TandrelApp/Application/MeetingDeletion.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Policy = MeetingRecordingSavePolicy;
using Prompt = MeetingStopRecoveryPrompt;

class MeetingStopRecoveryPassTests : public testing::MeetingStopRecoveryTest {
protected:
    MeetingStopRecoveryPassTests() {
        transcriber_->texts = {{"raw_mic.wav", " um hello from the room "}, {"system_audio.wav", "hello from the call"}};
    }
    fs::path savedRecording(const MadeStop& stop) const {
        return support() / "meeting-recordings" / ("stop-" + stop.arming.jobID.lowercaseText() + ".wav");
    }
    void pass() {
        driver_->resumeMeetingStopJobsAfterOperationalStartup();
        settle();
    }
};

TEST_F(MeetingStopRecoveryPassTests, AnInterruptedStopIsFinishedOnceWithItsTranscriptAndRecording) {
    const MadeStop stop = stopMeeting(Policy::always, replayable());
    pass();
    const auto done = job(stop);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, MeetingStopJobState::completed);
    const auto meeting = library_.meeting(stop.meetingID);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->status, MeetingStatus::completed);
    EXPECT_EQ(meeting->rawTranscript, "[Microphone]\nHello from the room\n\n[System Audio]\nHello from the call");
    EXPECT_EQ(meeting->savedRecordingPath, savedRecording(stop).string());
    EXPECT_EQ(testing::readTextFile(savedRecording(stop)), testing::wav(10)) << "the microphone recording, exactly";
    EXPECT_FALSE(fs::exists(stop.arming.directoryURL)) << "the clean-up removed the job's files";
    EXPECT_EQ(environment_->syncs, 1);

    pass();
    EXPECT_EQ(transcriber_->calls.size(), 2u) << "a second pass finds nothing to do";
    EXPECT_EQ(passesFinished_, 2);
}

TEST_F(MeetingStopRecoveryPassTests, ThePolicyOrTheStoredDecisionSettlesWhatIsKept) {
    struct Case {
        std::string name;
        Policy policy;
        std::optional<MeetingStopTranscriptionContext> context;
        bool queued;
        bool saved;
    };
    const std::vector<Case> cases{
        {"never keeps no recording", Policy::never, replayable(), false, false},
        {"always keeps one", Policy::always, replayable(), false, true},
        {"prompt asks", Policy::prompt, replayable(), true, false},
        {"an old record without an engine always asks", Policy::always, std::nullopt, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const MadeStop stop = stopMeeting(test.policy, test.context);
        pass();
        EXPECT_EQ(job(stop)->state, test.queued ? MeetingStopJobState::ready : MeetingStopJobState::completed);
        EXPECT_EQ(driver_->pendingPromptJobIDs() == std::vector<UUID>{stop.arming.jobID}, test.queued);
        EXPECT_EQ(fs::exists(savedRecording(stop)), test.saved);
        if (test.queued) {
            presenter_->answer(Prompt::discardResponse);
            settle();
            EXPECT_EQ(job(stop)->state, MeetingStopJobState::completed);
        }
    }
}

TEST_F(MeetingStopRecoveryPassTests, AnUnreplayableJobIsFinishedFromItsCheckpointInOnePass) {
    for (const MeetingStopTranscriptionContext& pinned :
         {MeetingStopTranscriptionContext{"sonvik", "no-such-model", "en"},
          MeetingStopTranscriptionContext{replayable().backend, replayable().model, "xx"}}) {
        SCOPED_TRACE(pinned.model + "/" + pinned.language);
        const MadeStop stop = stopMeeting(Policy::never, pinned);
        library_.appendLiveTranscriptCheckpoints(stop.meetingID, {{"00:01", "You", 1, 2, "what the live transcript kept"}});
        const std::string kept = *library_.liveTranscriptCheckpointText(stop.meetingID);
        testing::StandardErrorCapture log;
        pass();
        EXPECT_NE(log.finish().find("meeting_stop_unreplayable_job_completed_from_checkpoint"), std::string::npos);
        EXPECT_EQ(job(stop)->state, MeetingStopJobState::completed);
        EXPECT_EQ(library_.meeting(stop.meetingID)->rawTranscript, kept);
        EXPECT_NE(kept.find("what the live transcript kept"), std::string::npos);
        EXPECT_TRUE(transcriber_->calls.empty());
        EXPECT_FALSE(library_.hasUnfinishedMeetingStopJob(stop.meetingID));
        std::vector<std::string> alerts;
        MeetingDeletion::Dependencies dependencies;
        dependencies.isTerminationAdmissionSealed = [] { return false; };
        dependencies.requireLibraryMutation = [] { return true; };
        dependencies.canDeleteMeeting = [this](std::int64_t id) { return library_.meeting(id).has_value(); };
        dependencies.supportDirectory = support();
        dependencies.temporaryRoot = trusted();
        dependencies.defaultRetainedExternalSupportDirectories = [] { return MeetingDeletion::Paths{}; };
        dependencies.unfinishedManifestMeetingIDs = [this] { return store().unfinishedManifestMeetingIDsAssumingRecoveryLeaseHeld(); };
        dependencies.drainOutbox = [](const MeetingMediaDeletionFileOperations&) { return true; };
        dependencies.handleLibraryFailure = [](std::exception_ptr, DatabaseFailureContext) {};
        dependencies.isMeetingCaptureBusy = [] { return false; };
        dependencies.presentAlert = [&](const std::string& title, const std::string&) { alerts.push_back(title); };
        EXPECT_TRUE(MeetingDeletion(library_, std::move(dependencies)).deleteMeeting(stop.meetingID)) << ::testing::PrintToString(alerts);
        EXPECT_FALSE(library_.meeting(stop.meetingID)) << "the meeting can be deleted";
    }
}

TEST_F(MeetingStopRecoveryPassTests, AFailedTranscriptionLeavesTheJobClaimedUntilTheWakeUp) {
    const MadeStop stop = stopMeeting(Policy::never, replayable());
    // Without an engine the claimed job waits for its claim to lapse.
    auto noEngine = std::make_shared<MeetingStopRecoveryDriver>(MeetingStopRecoveryDriver::Dependencies{
        main_, library_, environment_, [this] { return store(); }, nullptr, hooks_});
    std::swap(driver_, noEngine);
    pass();
    EXPECT_EQ(job(stop)->state, MeetingStopJobState::claimed);
    ASSERT_TRUE(driver_->leaseRetryAt());
    EXPECT_EQ(*driver_->leaseRetryAt(), *job(stop)->claimExpiresAt) << "aimed at the claim this pass left";
}

TEST_F(MeetingStopRecoveryPassTests, TheWakeUpFiresJustAfterTheEarliestLiveClaimLapses) {
    struct Case {
        double lease;
        double firesAfter;
    };
    for (const Case test : {Case{60, 60.05}, Case{3600, 3600}}) {
        SCOPED_TRACE(test.lease);
        const MadeStop stop = readyStop(Policy::never, replayable());
        ASSERT_TRUE(library_.claimMeetingStopJob(stop.arming.jobID, "another-worker", hooks_.now(), test.lease));
        const int wakeUps = wakeUps_;
        pass();
        EXPECT_EQ(job(stop)->state, MeetingStopJobState::claimed) << "a live claim is left alone";
        ASSERT_TRUE(driver_->leaseRetryAt());
        advance(test.firesAfter - 0.01);
        EXPECT_EQ(wakeUps_, wakeUps);
        advance(0.02);
        EXPECT_EQ(wakeUps_, wakeUps + 1);
        settle();
        EXPECT_EQ(job(stop)->state, MeetingStopJobState::completed) << "the lapsed claim is taken over";
    }
}

TEST_F(MeetingStopRecoveryPassTests, TheHeartbeatRenewsTheClaimEvery120Seconds) {
    const MadeStop stop = readyStop(Policy::never, replayable());
    transcriber_->waitSeconds = 1000;
    const Date start = hooks_.now();
    driver_->resumeMeetingStopJobsAfterOperationalStartup();
    main_.runUntil([&] { return !transcriber_->calls.empty(); });
    EXPECT_EQ(*job(stop)->claimExpiresAt, start + std::chrono::duration<double>(300));
    advance(119);
    EXPECT_EQ(*job(stop)->claimExpiresAt, start + std::chrono::duration<double>(300));
    advance(1);
    EXPECT_EQ(*job(stop)->claimExpiresAt, start + std::chrono::duration<double>(420));
    advance(120);
    EXPECT_EQ(*job(stop)->claimExpiresAt, start + std::chrono::duration<double>(540));
    // Time goes on in steps shorter than a renewal period, as it does for a running application.
    transcriber_->waitSeconds = 0;
    for (int step = 0; step < 10 && driver_->isPassRunning(); ++step) {
        advance(100);
    }
    settle();
    EXPECT_EQ(job(stop)->state, MeetingStopJobState::completed);
}

TEST_F(MeetingStopRecoveryPassTests, ARequestDuringAPassStartsExactlyOneMore) {
    driver_->resumeMeetingStopJobsAfterOperationalStartup();
    driver_->resumeMeetingStopJobsAfterOperationalStartup();
    driver_->resumeMeetingStopJobsAfterOperationalStartup();
    EXPECT_TRUE(driver_->isPassRequested());
    settle();
    EXPECT_EQ(passesFinished_, 2);

    environment_->available = false;
    driver_->resumeMeetingStopJobsAfterOperationalStartup();
    EXPECT_TRUE(driver_->isPassRequested()) << "remembered while the library is away";
    EXPECT_FALSE(driver_->isPassRunning());
}

TEST_F(MeetingStopRecoveryPassTests, ABusyRecoveryLeaseDefersThePassBeforeAnyJob) {
    const MadeStop stop = readyStop(Policy::never, replayable());
    const MeetingStopRecoveryLease held = MeetingStopRecoveryLease::acquire(support());
    testing::StandardErrorCapture log;
    pass();
    EXPECT_NE(log.finish().find("meeting_stop_manifest_recovery_deferred"), std::string::npos);
    EXPECT_EQ(job(stop)->state, MeetingStopJobState::ready);
    EXPECT_TRUE(environment_->available) << "not a library failure";
}

}  // namespace
}  // namespace tandrel
