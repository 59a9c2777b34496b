#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <thread>

#include "MediaLifecycle/Support/MediaLifecycleFixture.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"

namespace tandrel {
namespace {

using testing::fixedNow;
using testing::secondsAfterNow;
using Role = MeetingStopMediaRole;

constexpr double kClaimLease = 300;

class StopJobClaims : public testing::MediaLifecycleTest {
protected:
    // A ready job of a processing meeting.
    MeetingStopJobCreation readyJob(MeetingRecordingSavePolicy policy = MeetingRecordingSavePolicy::prompt) {
        const MeetingStopJobCreation job = creation(insertMeeting(), {Role::rawMic}, policy);
        createReadyJob(job);
        return job;
    }

    ClaimedMeetingStopJob claim(const MeetingStopJobCreation& job, const std::string& owner, Date now = fixedNow()) {
        std::optional<ClaimedMeetingStopJob> claimed = store_.claimMeetingStopJob(job.jobID, owner, now, kClaimLease);
        if (!claimed) {
            throw std::runtime_error("job not claimable");
        }
        return std::move(*claimed);
    }
};

// The done-when race: two connections to one library file claim the same job at once.
TEST_F(StopJobClaims, OfTwoConnectionsRacingForOneJobExactlyOneWins) {
    for (int round = 0; round < 20; ++round) {
        const MeetingStopJobCreation job = readyJob();
        std::unique_ptr<DictationStore> other = secondStore();
        std::latch start(2);
        std::atomic<int> winners = 0;
        const auto race = [&](DictationStore& store, const char* owner) {
            start.arrive_and_wait();
            if (store.claimMeetingStopJob(job.jobID, owner, fixedNow(), kClaimLease)) {
                ++winners;
            }
        };
        std::thread first(race, std::ref(store_), "worker-a");
        std::thread second(race, std::ref(*other), "worker-b");
        first.join();
        second.join();
        EXPECT_EQ(winners.load(), 1);
        EXPECT_EQ(store_.meetingStopJob(job.jobID)->attemptCount, 1);
    }
}

TEST_F(StopJobClaims, ClaimGivesATokenForTheNextAttempt) {
    const MeetingStopJobCreation job = readyJob();
    const ClaimedMeetingStopJob first = claim(job, "worker");
    EXPECT_EQ(first.token, (MeetingStopJobClaimToken{job.jobID, job.sessionID, job.meetingID, "worker", 1}));
    EXPECT_EQ(first.job.state, MeetingStopJobState::claimed);
    EXPECT_EQ(first.job.claimExpiresAt, secondsAfterNow(kClaimLease));
    // A live claim is not claimable, not even by its own owner.
    EXPECT_FALSE(store_.claimMeetingStopJob(job.jobID, "worker", secondsAfterNow(10), kClaimLease));

    store_.releaseMeetingStopJobClaim(first.token, secondsAfterNow(1));
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::ready);
    EXPECT_EQ(claim(job, "worker", secondsAfterNow(2)).token.attempt, 2);
}

// The done-when fencing: a token whose claim lapsed and was taken over fails every later write.
TEST_F(StopJobClaims, StaleOwnerOrAttemptFailsRenewDecideAndComplete) {
    const MeetingStopJobCreation job = readyJob();
    const ClaimedMeetingStopJob first = claim(job, "worker-a");
    const Date lapsed = secondsAfterNow(kClaimLease);
    const ClaimedMeetingStopJob second = claim(job, "worker-a", lapsed);
    EXPECT_EQ(second.token.attempt, 2);

    MeetingStopJobClaimToken otherOwner = second.token;
    otherOwner.owner = "worker-b";
    const Date later = secondsAfterNow(kClaimLease + 1);
    for (const MeetingStopJobClaimToken& stale : {first.token, otherOwner}) {
        EXPECT_THROW(store_.renewMeetingStopJobClaim(stale, later, kClaimLease), MeetingStopJobContentError);
        EXPECT_THROW(store_.setMeetingStopJobSaveDecision(stale, MeetingStopSaveDecision::discard, later),
                     MeetingStopJobContentError);
        EXPECT_THROW(store_.completeRecoveredMeetingStopJob(completion(job, false), stale, later),
                     MeetingStopJobContentError);
        EXPECT_THROW(store_.releaseMeetingStopJobClaim(stale, later), MeetingStopJobContentError);
    }
    EXPECT_EQ(sqlText("SELECT meeting_status FROM meetings"), "processing");
    EXPECT_FALSE(store_.meetingStopJob(job.jobID)->saveDecision);

    // The current holder goes on normally.
    store_.renewMeetingStopJobClaim(second.token, later, kClaimLease);
    store_.setMeetingStopJobSaveDecision(second.token, MeetingStopSaveDecision::discard, later);
    store_.completeRecoveredMeetingStopJob(completion(job, false), second.token, later);
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::completed);
    EXPECT_EQ(sqlText("SELECT meeting_status FROM meetings"), "completed");
}

TEST_F(StopJobClaims, LeaseMustLieBetweenOneMinuteAndOneHour) {
    const MeetingStopJobCreation job = readyJob();
    for (double refused : {59.999, 3600.001, -60.0, std::nan("")}) {
        EXPECT_THROW(store_.claimMeetingStopJob(job.jobID, "worker", fixedNow(), refused), MeetingStopJobContentError);
    }
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::ready);
    const ClaimedMeetingStopJob claimed = claim(job, "worker");
    for (double accepted : {60.0, 3600.0}) {
        EXPECT_NO_THROW(store_.renewMeetingStopJobClaim(claimed.token, fixedNow(), accepted));
    }
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->claimExpiresAt, secondsAfterNow(3600));
}

TEST_F(StopJobClaims, OwnerIsOneTo128BytesWithoutNul) {
    const MeetingStopJobCreation job = readyJob();
    for (const std::string& refused :
         {std::string(), std::string(127, 'o') + "\xc3\xa9", std::string("wor\0ker", 7)}) {
        EXPECT_THROW(store_.claimMeetingStopJob(job.jobID, refused, fixedNow(), kClaimLease), MeetingStopJobContentError);
    }
    EXPECT_TRUE(store_.claimMeetingStopJob(job.jobID, std::string(126, 'o') + "\xc3\xa9", fixedNow(), kClaimLease));
}

TEST_F(StopJobClaims, RenewalCanShortenAClaimButNotReviveALapsedOne) {
    const MeetingStopJobCreation job = readyJob();
    const ClaimedMeetingStopJob claimed = claim(job, "worker");
    store_.renewMeetingStopJobClaim(claimed.token, secondsAfterNow(1), 60);
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->claimExpiresAt, secondsAfterNow(61));
    EXPECT_THROW(store_.renewMeetingStopJobClaim(claimed.token, secondsAfterNow(61.001), kClaimLease),
                 MeetingStopJobContentError);
}

TEST_F(StopJobClaims, OnlyReadyOrLapsedJobsAreClaimable) {
    const MeetingStopJobCreation promoting = creation(insertMeeting());
    store_.createMeetingStopJob(promoting);
    EXPECT_FALSE(store_.claimMeetingStopJob(promoting.jobID, "worker", fixedNow(), kClaimLease));
    EXPECT_FALSE(store_.claimMeetingStopJob(UUID::random(), "worker", fixedNow(), kClaimLease));

    const MeetingStopJobCreation finished = readyJob();
    store_.setMeetingStopJobSaveDecision(finished.jobID, finished.sessionID, finished.meetingID,
                                         MeetingStopSaveDecision::discard);
    store_.completeLiveMeetingFromStopJob(completion(finished, false));
    EXPECT_FALSE(store_.claimMeetingStopJob(finished.jobID, "worker", fixedNow(), kClaimLease));
}

TEST_F(StopJobClaims, CandidatesAreReadyAndClaimedJobsWithCanonicalIdentifiers) {
    store_.currentDate = [] { return secondsAfterNow(-30); };
    const MeetingStopJobCreation older = readyJob();
    store_.currentDate = fixedNow;
    const MeetingStopJobCreation claimed = readyJob();
    claim(claimed, "worker");
    const MeetingStopJobCreation upper = readyJob();
    const std::string id = upper.jobID.lowercaseText();
    sql("PRAGMA foreign_keys = OFF");
    sql("UPDATE meeting_stop_job_media SET job_id = upper(job_id) WHERE job_id = '" + id + "'");
    sql("UPDATE meeting_stop_jobs SET job_id = upper(job_id) WHERE job_id = '" + id + "'");
    sql("PRAGMA foreign_keys = ON");
    store_.createMeetingStopJob(creation(insertMeeting()));

    EXPECT_EQ(store_.meetingStopRecoveryCandidateIDs(), (std::vector<UUID>{older.jobID, claimed.jobID}));
}

TEST_F(StopJobClaims, EarliestExpiryIgnoresLapsedClaims) {
    const MeetingStopJobCreation first = readyJob();
    const MeetingStopJobCreation second = readyJob();
    EXPECT_FALSE(store_.earliestMeetingStopRecoveryClaimExpiry(fixedNow()));
    store_.claimMeetingStopJob(first.jobID, "worker", fixedNow(), 600);
    store_.claimMeetingStopJob(second.jobID, "worker", fixedNow(), 120);
    EXPECT_EQ(store_.earliestMeetingStopRecoveryClaimExpiry(fixedNow()), secondsAfterNow(120));
    EXPECT_EQ(store_.earliestMeetingStopRecoveryClaimExpiry(secondsAfterNow(120)), secondsAfterNow(600));
    EXPECT_FALSE(store_.earliestMeetingStopRecoveryClaimExpiry(secondsAfterNow(600)));
}

TEST_F(StopJobClaims, DecisionWithoutTranscriptionContextBecomesTheRecoveryDecision) {
    struct Case {
        MeetingRecordingSavePolicy policy;
        MeetingStopSaveDecision requested;
        MeetingStopSaveDecision stored;
    };
    using P = MeetingRecordingSavePolicy;
    using D = MeetingStopSaveDecision;
    for (const Case& c : {Case{P::never, D::save, D::discard}, Case{P::always, D::discard, D::save},
                          Case{P::prompt, D::save, D::save}}) {
        const MeetingStopJobCreation job = readyJob(c.policy);
        const ClaimedMeetingStopJob claimed = claim(job, "worker");
        store_.setMeetingStopJobSaveDecision(claimed.token, c.requested, fixedNow());
        const MeetingStopJob stored = *store_.meetingStopJob(job.jobID);
        EXPECT_EQ(stored.saveDecision, c.stored);
        EXPECT_EQ(stored.recoverySaveDecision, c.requested);
        EXPECT_EQ(stored.resolvedSaveDecision(), c.requested);
        store_.setMeetingStopJobSaveDecision(claimed.token, c.requested, fixedNow());
        const D other = c.requested == D::save ? D::discard : D::save;
        EXPECT_THROW(store_.setMeetingStopJobSaveDecision(claimed.token, other, fixedNow()),
                     MeetingStopJobContentError);
    }
}

TEST_F(StopJobClaims, DecisionWithTranscriptionContextFollowsThePolicy) {
    MeetingStopJobCreation job = creation(insertMeeting(), {Role::rawMic}, MeetingRecordingSavePolicy::never);
    job.transcriptionContext = MeetingStopTranscriptionContext{"whisper", "large-v3", "en"};
    createReadyJob(job);
    const ClaimedMeetingStopJob claimed = claim(job, "worker");
    EXPECT_THROW(store_.setMeetingStopJobSaveDecision(claimed.token, MeetingStopSaveDecision::save, fixedNow()),
                 MeetingStopJobContentError);
    store_.setMeetingStopJobSaveDecision(claimed.token, MeetingStopSaveDecision::discard, fixedNow());
    EXPECT_FALSE(store_.meetingStopJob(job.jobID)->recoverySaveDecision);
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->transcriptionContext, job.transcriptionContext);
}

TEST_F(StopJobClaims, RecoveredCompletionReplaysAndSurvivesItsAfterCommitFailure) {
    const MeetingStopJobCreation job = readyJob();
    const ClaimedMeetingStopJob claimed = claim(job, "worker");
    store_.setMeetingStopJobSaveDecision(claimed.token, MeetingStopSaveDecision::save, fixedNow());
    hooks_.meetingStopJobBoundary = [](const MeetingStopJobSQLiteBoundary& boundary) {
        if (boundary.point == MeetingStopJobSQLiteBoundary::Point::afterCompletionCommit) {
            throw std::runtime_error("after commit");
        }
    };
    EXPECT_NO_THROW(store_.completeRecoveredMeetingStopJob(completion(job, true), claimed.token, secondsAfterNow(5)));
    hooks_.meetingStopJobBoundary = nullptr;
    EXPECT_NO_THROW(store_.completeRecoveredMeetingStopJob(completion(job, true), claimed.token, secondsAfterNow(6)));
    const MeetingStopJob stored = *store_.meetingStopJob(job.jobID);
    EXPECT_EQ(stored.state, MeetingStopJobState::completed);
    EXPECT_FALSE(stored.claimOwner);
    EXPECT_EQ(stored.attemptCount, 1);
}

TEST_F(StopJobClaims, RecoveredCompletionNeedsAProcessingMeeting) {
    const MeetingStopJobCreation job = readyJob();
    const ClaimedMeetingStopJob claimed = claim(job, "worker");
    store_.setMeetingStopJobSaveDecision(claimed.token, MeetingStopSaveDecision::discard, fixedNow());
    sql("UPDATE meetings SET meeting_status = 'failed'");
    try {
        store_.completeRecoveredMeetingStopJob(completion(job, false), claimed.token, fixedNow());
        FAIL();
    } catch (const DictationStoreError& error) {
        EXPECT_EQ(error.errorCase(), DictationStoreError::Case::meetingNotFound);
    }
    EXPECT_EQ(store_.meetingStopJob(job.jobID)->state, MeetingStopJobState::claimed);
    EXPECT_EQ(sqlText("SELECT meeting_status FROM meetings"), "failed");
}

}  // namespace
}  // namespace tandrel
