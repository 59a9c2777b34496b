#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MediaLifecycle/Support/MediaLifecycleFixture.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreTransactionError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"

namespace tandrel {
namespace {

using Point = MeetingStopJobSQLiteBoundary::Point;
using Role = MeetingStopMediaRole;

struct HookFailure : std::runtime_error {
    HookFailure() : std::runtime_error("hook failed") {}
};

class StopJobLifecycle : public testing::MediaLifecycleTest {
protected:
    // Makes the boundary hook throw when the given point is reached.
    void failAt(Point point) {
        hooks_.meetingStopJobBoundary = [point](const MeetingStopJobSQLiteBoundary& boundary) {
            if (boundary.point == point) {
                throw HookFailure();
            }
        };
    }

    long long jobRows() { return sqlInt("SELECT count(*) FROM meeting_stop_jobs"); }
    long long mediaRows() { return sqlInt("SELECT count(*) FROM meeting_stop_job_media"); }
};

TEST_F(StopJobLifecycle, OneStopRunsFromCreationToCompletion) {
    const std::int64_t meeting = insertMeeting({.manualNotes = "my own two"});
    sql("INSERT INTO meeting_transcript_checkpoints (meeting_id, timestamp_label, speaker, start_seconds, "
        "end_seconds, text) VALUES (" + std::to_string(meeting) + ", '00:01', 'Me', 0, 1, 'live words')");
    sql("UPDATE meetings SET cleaned_transcript = 'old' WHERE id = " + std::to_string(meeting));
    const MeetingStopJobCreation job =
        creation(meeting, {Role::systemAudio, Role::rawMic, Role::retainedAudio, Role::lastMicChunk});

    store_.createMeetingStopJob(job);
    const auto promoting = store_.meetingStopJob(job.jobID);
    ASSERT_TRUE(promoting);
    EXPECT_EQ(promoting->state, MeetingStopJobState::promoting);
    std::vector<Role> roles;
    for (const auto& media : promoting->media) {
        roles.push_back(media.role);
        EXPECT_FALSE(media.targetDevice);
    }
    EXPECT_THAT(roles, ::testing::ElementsAre(Role::lastMicChunk, Role::rawMic, Role::retainedAudio, Role::systemAudio));
    EXPECT_EQ(promoting->lastMicChunkTiming, (MeetingStopChunkTiming{16000, 8000}));
    EXPECT_EQ(promoting->createdAt, testing::fixedNow());

    store_.markMeetingStopJobReady(job.jobID, job.sessionID, meeting, receiptsFor(job));
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::ready);
    const std::string id = std::to_string(meeting);
    EXPECT_EQ(sqlText("SELECT mic_audio_path FROM meetings WHERE id = " + id), mediaPath("job/raw_mic.wav"));
    EXPECT_EQ(sqlText("SELECT system_audio_path FROM meetings WHERE id = " + id), mediaPath("job/system_audio.wav"));
    EXPECT_EQ(sqlText("SELECT saved_recording_path FROM meetings WHERE id = " + id), mediaPath("job/retained_audio.wav"));
    EXPECT_EQ(sqlText("SELECT meeting_status FROM meetings WHERE id = " + id), "processing");
    EXPECT_EQ(sqlText("SELECT end_time FROM meetings WHERE id = " + id), "2026-03-04T09:14:49Z");

    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::save);
    store_.completeLiveMeetingFromStopJob(completion(job, true));

    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::completed);
    EXPECT_FALSE(store_.hasUnfinishedMeetingStopJobs());
    EXPECT_EQ(sqlText("SELECT meeting_status FROM meetings WHERE id = " + id), "completed");
    EXPECT_EQ(sqlInt("SELECT word_count FROM meetings WHERE id = " + id), 5 + 3);
    EXPECT_EQ(sqlText("SELECT manual_notes FROM meetings WHERE id = " + id), "my own two");
    EXPECT_EQ(sqlInt("SELECT mic_audio_path IS NULL AND system_audio_path IS NULL AND cleaned_transcript IS NULL "
                     "FROM meetings WHERE id = " + id),
              1);
    EXPECT_EQ(sqlText("SELECT saved_recording_path FROM meetings WHERE id = " + id), mediaPath("saved/recording.wav"));
    EXPECT_EQ(sqlText("SELECT selected_template_kind FROM meetings WHERE id = " + id), "builtin");
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_transcript_checkpoints"), 0);
}

// The done-when case: a write whose after-commit step fails is written once and returns normally;
// replaying it verifies instead of writing twice.
TEST_F(StopJobLifecycle, WriteWhoseAfterCommitStepFailsReturnsNormallyAndReplaysWithoutWriting) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {Role::rawMic, Role::systemAudio});
    failAt(Point::afterPromotingCommit);
    EXPECT_NO_THROW(store_.createMeetingStopJob(job));
    EXPECT_EQ(jobRows(), 1);
    EXPECT_EQ(mediaRows(), 2);

    hooks_.meetingStopJobBoundary = nullptr;
    const long long updatedAt = sqlInt("SELECT updated_at_ms FROM meeting_stop_jobs");
    store_.currentDate = [] { return testing::secondsAfterNow(60); };
    EXPECT_NO_THROW(store_.createMeetingStopJob(job));
    EXPECT_EQ(jobRows(), 1);
    EXPECT_EQ(mediaRows(), 2);
    EXPECT_EQ(sqlInt("SELECT updated_at_ms FROM meeting_stop_jobs"), updatedAt);

    // Each later write too: its after-commit failure is accepted, and a repetition is a no-op.
    failAt(Point::afterReadyCommit);
    EXPECT_NO_THROW(store_.markMeetingStopJobReady(job.jobID, job.sessionID, meeting, receiptsFor(job)));
    failAt(Point::afterCompletionCommit);
    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::discard);
    EXPECT_NO_THROW(store_.completeLiveMeetingFromStopJob(completion(job, false)));
    hooks_.meetingStopJobBoundary = nullptr;
    EXPECT_NO_THROW(store_.createMeetingStopJob(job));
    EXPECT_NO_THROW(store_.completeLiveMeetingFromStopJob(completion(job, false)));
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::completed);
}

TEST_F(StopJobLifecycle, FailureBeforeCommitLeavesTheLibraryAsItWas) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {Role::rawMic, Role::systemAudio});
    for (const MeetingStopJobSQLiteBoundary& boundary :
         {MeetingStopJobSQLiteBoundary::at(Point::afterPromotingJobStep),
          MeetingStopJobSQLiteBoundary::afterPromotingMediaStep(Role::systemAudio),
          MeetingStopJobSQLiteBoundary::at(Point::beforePromotingCommit)}) {
        hooks_.meetingStopJobBoundary = [boundary](const MeetingStopJobSQLiteBoundary& reached) {
            if (reached == boundary) {
                throw HookFailure();
            }
        };
        EXPECT_THROW(store_.createMeetingStopJob(job), HookFailure);
        EXPECT_EQ(jobRows(), 0);
        EXPECT_EQ(mediaRows(), 0);
    }

    hooks_.meetingStopJobBoundary = nullptr;
    store_.createMeetingStopJob(job);
    failAt(Point::beforeReadyCommit);
    EXPECT_THROW(store_.markMeetingStopJobReady(job.jobID, job.sessionID, meeting, receiptsFor(job)), HookFailure);
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::promoting);
    EXPECT_EQ(sqlText("SELECT meeting_status FROM meetings"), "recording");
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meetings WHERE mic_audio_path IS NULL"), 1);
}

// Faults injected at every step of a creation: each either fails cleanly with the library intact,
// or (never here) succeeds.
TEST_F(StopJobLifecycle, FailingStepAtEachPositionRollsTheCreationBack) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {Role::rawMic, Role::retainedAudio});
    for (int failingStep = 1; failingStep <= 4; ++failingStep) {
        int steps = 0;
        hooks_.sqliteStep = [&](sqlite3_stmt* statement) {
            return ++steps == failingStep ? SQLITE_IOERR : sqlite3_step(statement);
        };
        try {
            store_.createMeetingStopJob(job);
            ADD_FAILURE() << "step " << failingStep << " did not fail the creation";
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.domain(), "TandrelDB");
        }
        hooks_.sqliteStep = nullptr;
        EXPECT_EQ(jobRows(), 0) << failingStep;
        EXPECT_EQ(mediaRows(), 0) << failingStep;
    }
}

// The transaction calls of the stop-job writes go through the hooks: a commit that fails rolls the
// write back, and a connection that reports no transaction after BEGIN is refused before writing.
TEST_F(StopJobLifecycle, TransactionCallsGoThroughTheTestHooks) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting);
    std::vector<std::string> calls;
    hooks_.transactionExec = [&](sqlite3* db, const char* sql) {
        calls.emplace_back(sql);
        return calls.back() == "COMMIT" ? SQLITE_BUSY : sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    };
    EXPECT_ANY_THROW(store_.createMeetingStopJob(job));
    EXPECT_EQ(calls, (std::vector<std::string>{"BEGIN IMMEDIATE TRANSACTION", "COMMIT", "ROLLBACK"}));
    EXPECT_EQ(jobRows(), 0);

    hooks_.transactionExec = nullptr;
    hooks_.transactionAutocommit = [](sqlite3*) { return true; };
    EXPECT_THROW(store_.createMeetingStopJob(job), DictationStoreTransactionError);
    EXPECT_EQ(jobRows(), 0);

    hooks_.transactionAutocommit = nullptr;
    store_.createMeetingStopJob(job);
    EXPECT_EQ(jobRows(), 1);
}

TEST_F(StopJobLifecycle, RepeatedCreationWithOtherContentFailsOnTheKeys) {
    const std::int64_t meeting = insertMeeting();
    MeetingStopJobCreation job = creation(meeting);
    store_.createMeetingStopJob(job);
    job.endedAt = testing::secondsAfterNow(-5);
    try {
        store_.createMeetingStopJob(job);
        FAIL();
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.sqliteCode() & 0xff, SQLITE_CONSTRAINT);
    }
}

TEST_F(StopJobLifecycle, CreationRequiresALiveMeeting) {
    for (const char* status : {"completed", "note_only", "failed"}) {
        const std::int64_t meeting = insertMeeting({.status = status});
        try {
            store_.createMeetingStopJob(creation(meeting));
            FAIL() << status;
        } catch (const DictationStoreError& error) {
            EXPECT_EQ(error.errorCase(), DictationStoreError::Case::meetingNotFound);
            EXPECT_EQ(error.id(), meeting);
        }
    }
    EXPECT_THROW(store_.createMeetingStopJob(creation(999)), DictationStoreError);
    EXPECT_EQ(jobRows(), 0);
}

TEST_F(StopJobLifecycle, ReadinessRefusesReceiptsThatDoNotMatchTheMedia) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {Role::rawMic, Role::systemAudio});
    store_.createMeetingStopJob(job);
    const auto receipts = receiptsFor(job);
    auto otherDigest = receipts;
    otherDigest[1].sha256 = testing::digest('b');
    auto otherRole = receipts;
    otherRole[1].role = Role::retainedAudio;
    for (const auto& refused : {std::vector{receipts[0]}, otherDigest, otherRole}) {
        EXPECT_THROW(store_.markMeetingStopJobReady(job.jobID, job.sessionID, meeting, refused),
                     MeetingStopJobContentError);
    }
    EXPECT_THROW(store_.markMeetingStopJobReady(job.jobID, UUID::random(), meeting, receipts), MeetingStopJobContentError);
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::promoting);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_stop_job_media WHERE target_device IS NOT NULL"), 0);
}

TEST_F(StopJobLifecycle, ReadinessWithoutMeetingMediaRolesClearsTheMeetingPaths) {
    const std::int64_t meeting = insertMeeting({.micAudioPath = mediaPath("live/mic.wav")});
    const MeetingStopJobCreation job = creation(meeting, {Role::lastMicChunk});
    createReadyJob(job);
    EXPECT_EQ(sqlInt("SELECT mic_audio_path IS NULL AND system_audio_path IS NULL AND saved_recording_path IS NULL "
                     "FROM meetings"),
              1);
}

TEST_F(StopJobLifecycle, RepeatedReadinessVerifiesTheMeetingRow) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {Role::rawMic});
    createReadyJob(job);
    EXPECT_NO_THROW(store_.markMeetingStopJobReady(job.jobID, job.sessionID, meeting, receiptsFor(job)));
    sql("UPDATE meetings SET duration_seconds = duration_seconds + 0.0000001");
    EXPECT_NO_THROW(store_.markMeetingStopJobReady(job.jobID, job.sessionID, meeting, receiptsFor(job)));
    sql("UPDATE meetings SET duration_seconds = NULL");
    EXPECT_THROW(store_.markMeetingStopJobReady(job.jobID, job.sessionID, meeting, receiptsFor(job)),
                 MeetingStopJobContentError);
    sql("UPDATE meetings SET duration_seconds = 889.5, system_audio_path = x'2f61'");
    EXPECT_THROW(store_.markMeetingStopJobReady(job.jobID, job.sessionID, meeting, receiptsFor(job)),
                 MeetingStopJobContentError);
}

TEST_F(StopJobLifecycle, SaveDecisionFollowsThePolicy) {
    struct Case {
        MeetingRecordingSavePolicy policy;
        MeetingStopSaveDecision decision;
        bool accepted;
    };
    using P = MeetingRecordingSavePolicy;
    using D = MeetingStopSaveDecision;
    for (const Case& c : {Case{P::never, D::discard, true}, Case{P::never, D::save, false},
                          Case{P::always, D::save, true}, Case{P::always, D::discard, false},
                          Case{P::prompt, D::save, true}, Case{P::prompt, D::discard, true}}) {
        const std::int64_t meeting = insertMeeting();
        const MeetingStopJobCreation job = creation(meeting, {Role::rawMic}, c.policy);
        createReadyJob(job);
        if (c.accepted) {
            store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, c.decision);
            EXPECT_EQ(store_.meetingStopJob(job.jobID)->saveDecision, c.decision);
        } else {
            EXPECT_THROW(store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, c.decision),
                         MeetingStopJobContentError);
            EXPECT_FALSE(store_.meetingStopJob(job.jobID)->saveDecision);
        }
    }
}

TEST_F(StopJobLifecycle, SaveDecisionCanOnlyBeRepeated) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting);
    createReadyJob(job);
    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::save);
    store_.currentDate = [] { return testing::secondsAfterNow(5); };
    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::save);
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->updatedAt, testing::secondsAfterNow(5));
    EXPECT_THROW(store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::discard),
                 MeetingStopJobContentError);

    // After completion the stored decision is accepted again without a write.
    store_.completeLiveMeetingFromStopJob(completion(job, true));
    EXPECT_NO_THROW(
        store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::save));
}

TEST_F(StopJobLifecycle, CompletionChecksTheDecisionAndTheSavedRecordingPath) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {Role::rawMic, Role::retainedAudio});
    createReadyJob(job);
    EXPECT_THROW(store_.completeLiveMeetingFromStopJob(completion(job, true)), MeetingStopJobContentError);

    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::save);
    for (const std::optional<std::string>& refused :
         {std::optional<std::string>(), std::optional<std::string>(mediaPath("job/retained_audio.wav")),
          std::optional<std::string>(mediaPath("sources/raw_mic.wav")), std::optional<std::string>("relative.wav"),
          std::optional<std::string>(mediaPath("saved/../x.wav"))}) {
        MeetingStopCompletion attempt = completion(job, true);
        attempt.savedRecordingPath = refused;
        EXPECT_THROW(store_.completeLiveMeetingFromStopJob(attempt), MeetingStopJobContentError);
    }
    MeetingStopCompletion backwards = completion(job, true);
    backwards.endTime = dateFromSecondsSince1970(testing::kNowSeconds - 1000);
    EXPECT_THROW(store_.completeLiveMeetingFromStopJob(backwards), MeetingStopJobContentError);
    EXPECT_EQ(sqlText("SELECT meeting_status FROM meetings"), "processing");
}

TEST_F(StopJobLifecycle, RepeatedCompletionIsRefusedOnceTheMeetingChanged) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting);
    createReadyJob(job);
    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::discard);
    store_.completeLiveMeetingFromStopJob(completion(job, false));
    sql("UPDATE meetings SET cleaned_transcript = 'cleaned later'");
    EXPECT_THROW(store_.completeLiveMeetingFromStopJob(completion(job, false)), MeetingStopJobContentError);
}

TEST_F(StopJobLifecycle, WordCountAddsTheManualNotesToTheTranscript) {
    const std::int64_t meeting = insertMeeting({.manualNotes = "a b"});
    const MeetingStopJobCreation job = creation(meeting);
    createReadyJob(job);
    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::discard);
    MeetingStopCompletion finished = completion(job, false);
    finished.rawTranscript = std::string(200000, 'w') + " \n\t x  y";
    store_.completeLiveMeetingFromStopJob(finished);
    EXPECT_EQ(sqlInt("SELECT word_count FROM meetings"), 3 + 2);
}

TEST_F(StopJobLifecycle, DiscardCompletionReleasesThePromotedPaths) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {Role::rawMic, Role::retainedAudio});
    createReadyJob(job);
    EXPECT_THROW(store_.completeMeetingStopJobAndReleasePaths(job.jobID, job.sessionID, meeting),
                 MeetingStopJobContentError);
    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::discard);
    store_.completeMeetingStopJobAndReleasePaths(job.jobID, job.sessionID, meeting);
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::completed);
    EXPECT_EQ(sqlInt("SELECT mic_audio_path IS NULL AND saved_recording_path IS NULL FROM meetings"), 1);
    EXPECT_EQ(sqlText("SELECT meeting_status FROM meetings"), "processing");
    EXPECT_NO_THROW(store_.completeMeetingStopJobAndReleasePaths(job.jobID, job.sessionID, meeting));
    EXPECT_NO_THROW(store_.markMeetingStopJobReady(job.jobID, job.sessionID, meeting, receiptsFor(job)));
}

TEST_F(StopJobLifecycle, CleanupReadWaitsUntilNothingRefersToTheJobFiles) {
    const std::int64_t meeting = insertMeeting();
    const MeetingStopJobCreation job = creation(meeting, {Role::retainedAudio});
    createReadyJob(job);
    EXPECT_THROW(store_.completedMeetingStopJobForCleanup(job.jobID), MeetingStopJobContentError);
    store_.setMeetingStopJobSaveDecision(job.jobID, job.sessionID, meeting, MeetingStopSaveDecision::save);
    store_.completeLiveMeetingFromStopJob(completion(job, true));
    EXPECT_EQ(store_.completedMeetingStopJobForCleanup(job.jobID).jobID, job.jobID);

    // Another meeting naming the promoted file through "." and a doubled separator still holds it.
    const std::string alias = mediaPath("job/./") + "/retained_audio.wav";
    insertMeeting({.status = "completed", .savedRecordingPath = alias});
    EXPECT_THROW(store_.completedMeetingStopJobForCleanup(job.jobID), MeetingStopJobContentError);
}

TEST_F(StopJobLifecycle, UnfinishedJobsComeBackOldestFirst) {
    std::vector<UUID> created;
    for (int i = 0; i < 3; ++i) {
        store_.currentDate = [i] { return testing::secondsAfterNow(i < 2 ? 0 : -60); };
        const MeetingStopJobCreation job = creation(insertMeeting());
        store_.createMeetingStopJob(job);
        created.push_back(job.jobID);
    }
    const std::vector<MeetingStopJob> jobs = store_.unfinishedMeetingStopJobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].jobID, created[2]);
    EXPECT_EQ(jobs[1].jobID.lowercaseText(), std::min(created[0], created[1]).lowercaseText());
    EXPECT_TRUE(store_.hasUnfinishedMeetingStopJob(jobs[0].meetingID));
    EXPECT_FALSE(store_.hasUnfinishedMeetingStopJob(12345));
}

TEST_F(StopJobLifecycle, DeletingCompletedJobsKeepsUnfinishedOnes) {
    const MeetingStopJobCreation finished = creation(insertMeeting());
    createReadyJob(finished);
    store_.setMeetingStopJobSaveDecision(finished.jobID, finished.sessionID, finished.meetingID,
                                         MeetingStopSaveDecision::discard);
    store_.completeLiveMeetingFromStopJob(completion(finished, false));
    const MeetingStopJobCreation unfinished = creation(insertMeeting());
    store_.createMeetingStopJob(unfinished);
    store_.withDatabase([&](sqlite3* db) { store_.deleteCompletedMeetingStopJobs(std::nullopt, db); });
    EXPECT_FALSE(store_.meetingStopJob(finished.jobID));
    EXPECT_TRUE(store_.meetingStopJob(unfinished.jobID));
    EXPECT_EQ(mediaRows(), 1);
}

}  // namespace
}  // namespace tandrel
