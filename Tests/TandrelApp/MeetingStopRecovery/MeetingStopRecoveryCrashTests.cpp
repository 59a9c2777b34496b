#include <gtest/gtest.h>

#include "MeetingStopRecoveryTestSupport.hpp"
#include "Support/ForkedChild.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Role = MeetingStopMediaRole;

// A recording process stops its meeting through the stop's durable steps and is killed with
// SIGKILL at one of them; the next start of the application finishes the meeting.
class MeetingStopRecoveryCrashTests : public testing::MeetingStopRecoveryTest {
protected:
    MeetingStopRecoveryCrashTests() {
        transcriber_->texts = {{"raw_mic.wav", "from the room"}, {"system_audio.wav", "from the call"}};
    }

    // The child: a fake capture writes the meeting's two recordings, then the stop arms, plans,
    // records the job, promotes the media, makes the job ready and settles the decision.
    static void recordAndStop(const fs::path& support, const fs::path& trusted, const std::string& stopAfter,
                              testing::ForkedChild::Steps& steps) {
        DictationStore library(support / "recorder.db");
        const MeetingStopMediaDurabilityStore durability(support, trusted);
        const std::int64_t meetingID = library.createLiveMeeting("Planning", std::nullopt, testing::kMeetingStart,
                                                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                                 std::nullopt);
        steps.report(std::to_string(meetingID));
        const fs::path mic = trusted / "capture-mic.wav";
        const fs::path system = trusted / "capture-system.wav";
        for (const auto& [file, bytes] : {std::pair{mic, testing::wav(10)}, std::pair{system, testing::wav(8, 's')}}) {
            testing::writeTextFile(file, bytes);
            ::chmod(file.c_str(), 0600);
        }
        library.appendLiveTranscriptCheckpoints(meetingID, {{"00:01", "You", 1, 2, "from the room"}});
        const MeetingStopMediaArming arming =
            durability.arm(UUID::random(), UUID::random(), meetingID, MeetingRecordingSavePolicy::always,
                           {testing::kMeetingStart, {{Role::rawMic, mic}, {Role::systemAudio, system}}}, replayable());
        if (stopAfter == "arming") steps.stop("armed");
        StopCheckpoint::HaltArtifacts halt;
        halt.meetingStart = testing::kMeetingStart;
        halt.endTime = testing::kMeetingStart + std::chrono::duration<double>(60);
        halt.rawStreamingMicURL = mic;
        halt.systemAudioURL = system;
        const MeetingStopMediaPlan plan = durability.preparePlan(arming, halt);
        library.createMeetingStopJob(plan.creation);
        const MeetingStopMediaPromotion promotion = durability.promote(plan);
        library.markMeetingStopJobReady(arming.jobID, arming.sessionID, meetingID, promotion.targetReceipts());
        if (stopAfter == "promotion") steps.stop("promoted");
        library.setMeetingStopJobSaveDecision(arming.jobID, arming.sessionID, meetingID, MeetingStopSaveDecision::save);
        steps.stop("transcribed");
    }

    // What the next start does: reconciliation under the recovery lease, then a recovery pass.
    std::set<std::int64_t> nextStart() {
        std::set<std::int64_t> manifestOnly;
        {
            const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(support());
            manifestOnly = store().reconcileManifestsIntoDatabaseAssumingRecoveryLeaseHeld(library_);
        }
        driver_->resumeMeetingStopJobsAfterOperationalStartup();
        settle();
        return manifestOnly;
    }
};

TEST_F(MeetingStopRecoveryCrashTests, AStopKilledAfterPromotionOrTheTranscriptIsFinishedOnceWithItsAudio) {
    for (const auto& [stopAfter, report] : {std::pair{"promotion", "promoted"}, std::pair{"transcript", "transcribed"}}) {
        SCOPED_TRACE(stopAfter);
        testing::ForkedChild child(
            [&, phase = std::string(stopAfter)](testing::ForkedChild::Steps& steps) { recordAndStop(support(), trusted(), phase, steps); });
        const std::int64_t meetingID = std::stoll(*child.nextReport());
        ASSERT_EQ(child.nextReport(), report);
        child.kill();
        transcriber_->calls.clear();

        EXPECT_TRUE(nextStart().empty());
        const auto meeting = library_.meeting(meetingID);
        ASSERT_TRUE(meeting);
        EXPECT_EQ(meeting->status, MeetingStatus::completed);
        EXPECT_EQ(meeting->rawTranscript, "[Microphone]\nFrom the room\n\n[System Audio]\nFrom the call");
        ASSERT_TRUE(meeting->savedRecordingPath);
        EXPECT_EQ(testing::readTextFile(*meeting->savedRecordingPath), testing::wav(10)) << "with its audio";
        EXPECT_EQ(transcriber_->calls.size(), 2u);
        EXPECT_FALSE(fs::exists(trusted() / "capture-mic.wav")) << "the temporary sources are cleaned up";

        const auto finished = library_.meeting(meetingID);
        EXPECT_TRUE(nextStart().empty());
        EXPECT_EQ(library_.meeting(meetingID), finished) << "exactly once: a later start changes nothing";
        EXPECT_EQ(transcriber_->calls.size(), 2u);
        EXPECT_TRUE(testing::directoryNames(support() / "meeting-recordings") ==
                    std::set<std::string>{fs::path(*meeting->savedRecordingPath).filename().string()});
        fs::remove(*meeting->savedRecordingPath);
    }
}

// A process killed right after arming leaves whole recordings: the next start transcribes the
// meeting again from them, through the same path as an interrupted stop further on.
TEST_F(MeetingStopRecoveryCrashTests, AStopKilledAfterArmingIsTranscribedAgainFromItsWholeRecordingsOnce) {
    testing::ForkedChild child([&](testing::ForkedChild::Steps& steps) { recordAndStop(support(), trusted(), "arming", steps); });
    const std::int64_t meetingID = std::stoll(*child.nextReport());
    ASSERT_EQ(child.nextReport(), "armed");
    child.kill();

    EXPECT_EQ(nextStart(), std::set<std::int64_t>{meetingID}) << "the stop, not the stale-meeting recovery, owns it";
    const auto meeting = library_.meeting(meetingID);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->status, MeetingStatus::completed);
    EXPECT_EQ(meeting->rawTranscript, "[Microphone]\nFrom the room\n\n[System Audio]\nFrom the call");
    ASSERT_TRUE(meeting->savedRecordingPath);
    EXPECT_EQ(testing::readTextFile(*meeting->savedRecordingPath), testing::wav(10)) << "with its audio";
    EXPECT_EQ(transcriber_->calls.size(), 2u);
    EXPECT_FALSE(fs::exists(trusted() / "capture-mic.wav")) << "the temporary sources are cleaned up";
    EXPECT_FALSE(fs::exists(support() / "meeting-recovery" / std::to_string(meetingID))) << "and its recovery folder";

    EXPECT_TRUE(nextStart().empty());
    EXPECT_EQ(library_.meeting(meetingID), meeting) << "exactly once: a later start changes nothing";
    EXPECT_EQ(transcriber_->calls.size(), 2u);
}

}  // namespace
}  // namespace tandrel
