#include <cmath>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreSeamTransaction.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopContentColumns.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace {

using Boundary = MeetingStopJobSQLiteBoundary;
using Point = MeetingStopJobSQLiteBoundary::Point;
using stopcontent::requiredMilliseconds;

constexpr double kShortestLeaseSeconds = 60;
constexpr double kLongestLeaseSeconds = 3600;

// The claim guard: the row still shows exactly the token's live claim. Five token values, then now.
#define TANDREL_CLAIM_GUARD                                                                              \
    "job_id = ? AND session_id = ? AND meeting_id = ? AND claim_owner = ? AND attempt_count = ? "       \
    "AND state = 'claimed' AND claim_expires_at_ms > ?"

constexpr const char* kCandidates =
    "SELECT job_id FROM meeting_stop_jobs WHERE state IN ('ready', 'claimed') ORDER BY created_at_ms, job_id";
constexpr const char* kEarliestExpiry =
    "SELECT claim_expires_at_ms FROM meeting_stop_jobs WHERE state = 'claimed' AND claim_expires_at_ms > ? "
    "ORDER BY claim_expires_at_ms, job_id LIMIT 1";
constexpr const char* kClaim =
    "UPDATE meeting_stop_jobs SET state = 'claimed', claim_owner = ?, claim_expires_at_ms = ?, "
    "attempt_count = attempt_count + 1, updated_at_ms = MAX(updated_at_ms, ?) "
    "WHERE job_id = ? AND (state = 'ready' OR (state = 'claimed' AND claim_expires_at_ms <= ?))";
constexpr const char* kRenew =
    "UPDATE meeting_stop_jobs SET claim_expires_at_ms = ?, updated_at_ms = MAX(updated_at_ms, ?) "
    "WHERE " TANDREL_CLAIM_GUARD;
constexpr const char* kRelease =
    "UPDATE meeting_stop_jobs SET state = 'ready', claim_owner = NULL, claim_expires_at_ms = NULL, "
    "updated_at_ms = MAX(updated_at_ms, ?) WHERE " TANDREL_CLAIM_GUARD;
constexpr const char* kDecideWithContext =
    "UPDATE meeting_stop_jobs SET save_decision = ?, updated_at_ms = MAX(updated_at_ms, ?) "
    "WHERE " TANDREL_CLAIM_GUARD " AND (save_decision IS NULL OR save_decision = ?)";
constexpr const char* kDecideWithoutContext =
    "UPDATE meeting_stop_jobs SET save_decision = ?, recovery_save_decision = ?, "
    "updated_at_ms = MAX(updated_at_ms, ?) WHERE " TANDREL_CLAIM_GUARD
    " AND (save_decision IS NULL OR save_decision = ?)"
    " AND (recovery_save_decision IS NULL OR recovery_save_decision = ?)";
constexpr const char* kCompleteClaimed =
    "UPDATE meeting_stop_jobs SET state = 'completed', claim_owner = NULL, claim_expires_at_ms = NULL, "
    "updated_at_ms = MAX(updated_at_ms, ?) WHERE " TANDREL_CLAIM_GUARD;

#undef TANDREL_CLAIM_GUARD

// The expiry of a lease taken at `now`, in storage milliseconds; the lease must lie in 60 to 3600 s.
std::int64_t leaseExpiryMilliseconds(Date now, std::int64_t nowMilliseconds, double leaseDurationSeconds) {
    if (!(leaseDurationSeconds >= kShortestLeaseSeconds && leaseDurationSeconds <= kLongestLeaseSeconds)) {
        throw MeetingStopJobContentError();
    }
    const std::int64_t expiry = requiredMilliseconds(now + std::chrono::duration<double>(leaseDurationSeconds));
    if (expiry <= nowMilliseconds) {
        throw MeetingStopJobContentError();
    }
    return expiry;
}

// The policy's own reading of a decision: never keeps nothing, always keeps the recording.
MeetingStopSaveDecision decisionDerivedFromPolicy(MeetingRecordingSavePolicy policy, MeetingStopSaveDecision requested) {
    switch (policy) {
        case MeetingRecordingSavePolicy::never: return MeetingStopSaveDecision::discard;
        case MeetingRecordingSavePolicy::always: return MeetingStopSaveDecision::save;
        case MeetingRecordingSavePolicy::prompt: return requested;
    }
    return requested;
}

bool jobShowsLiveClaim(const std::optional<MeetingStopJob>& job, const MeetingStopJobClaimToken& token,
                       std::int64_t nowMilliseconds) {
    return job && job->sessionID == token.sessionID && job->meetingID == token.meetingID &&
           job->state == MeetingStopJobState::claimed && job->claimOwner == token.owner &&
           job->attemptCount == token.attempt && job->claimExpiresAt &&
           VoiceNoteStorageDate::milliseconds(*job->claimExpiresAt) > nowMilliseconds;
}

}  // namespace

void DictationStore::MediaLifecycleStorage::bindClaimIdentity(const MeetingStopJobClaimToken& token, int startingAt,
                                                              SQLiteStatement& statement) {
    if (token.meetingID < 1 || token.attempt < 1 || !isBoundedClaimOwner(token.owner)) {
        throw MeetingStopJobContentError();
    }
    statement.bindText(startingAt, token.jobID.lowercaseText());
    statement.bindText(startingAt + 1, token.sessionID.lowercaseText());
    statement.bindInt64(startingAt + 2, token.meetingID);
    statement.bindText(startingAt + 3, token.owner);
    statement.bindInt64(startingAt + 4, token.attempt);
}

std::vector<UUID> DictationStore::meetingStopRecoveryCandidateIDs() {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) {
        SQLiteStatement select = SQLiteStatement::prepare(db, kCandidates);
        std::vector<UUID> candidates;
        while (storage.readStep(select) == SQLITE_ROW) {
            if (stopcontent::columnType(select, 0) != SQLITE_TEXT) {
                continue;
            }
            std::optional<UUID> jobID;
            try {
                jobID = UUID::fromCanonicalLowercaseText(select.text(0));
            } catch (const LibraryError&) {
                // A row whose identifier is not readable text is not a candidate.
            }
            if (jobID) {
                candidates.push_back(*jobID);
            }
        }
        return candidates;
    });
}

std::optional<Date> DictationStore::earliestMeetingStopRecoveryClaimExpiry(Date after) {
    const MediaLifecycleStorage storage{*this};
    const std::int64_t afterMilliseconds = requiredMilliseconds(after);
    return withDatabase([&](sqlite3* db) -> std::optional<Date> {
        SQLiteStatement select = SQLiteStatement::prepare(db, kEarliestExpiry);
        select.bindInt64(1, afterMilliseconds);
        if (storage.readStep(select) != SQLITE_ROW) {
            return std::nullopt;
        }
        if (stopcontent::columnType(select, 0) != SQLITE_INTEGER || select.int64(0) <= afterMilliseconds) {
            throw MeetingStopJobContentError();
        }
        const std::optional<Date> expiry = storageDate(select.int64(0));
        if (!expiry) {
            throw MeetingStopJobContentError();
        }
        return expiry;
    });
}

std::optional<ClaimedMeetingStopJob> DictationStore::claimMeetingStopJob(const UUID& jobID, std::string_view owner,
                                                                         Date now, double leaseDurationSeconds) {
    const MediaLifecycleStorage storage{*this};
    if (!isBoundedClaimOwner(owner)) {
        throw MeetingStopJobContentError();
    }
    const std::int64_t nowMilliseconds = requiredMilliseconds(now);
    const std::int64_t expiry = leaseExpiryMilliseconds(now, nowMilliseconds, leaseDurationSeconds);
    const std::string jobText = jobID.lowercaseText();
    return withDatabase([&](sqlite3* db) {
        return storage.withSeamImmediateTransaction(db, [&]() -> std::optional<ClaimedMeetingStopJob> {
            SQLiteStatement claim = SQLiteStatement::prepare(db, kClaim);
            claim.bindText(1, owner);
            claim.bindInt64(2, expiry);
            claim.bindInt64(3, nowMilliseconds);
            claim.bindText(4, jobText);
            claim.bindInt64(5, nowMilliseconds);
            storage.writeStep(claim);
            if (sqlite3_changes(db) == 0) {
                return std::nullopt;
            }
            std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(jobText, db);
            if (!job || job->state != MeetingStopJobState::claimed || job->claimOwner != owner ||
                !job->claimExpiresAt || VoiceNoteStorageDate::milliseconds(*job->claimExpiresAt) != expiry) {
                throw MeetingStopJobContentError();
            }
            MeetingStopJobClaimToken token{job->jobID, job->sessionID, job->meetingID, std::string(owner),
                                           job->attemptCount};
            return ClaimedMeetingStopJob{std::move(token), std::move(*job)};
        });
    });
}

void DictationStore::renewMeetingStopJobClaim(const MeetingStopJobClaimToken& token, Date now,
                                              double leaseDurationSeconds) {
    const MediaLifecycleStorage storage{*this};
    if (!isBoundedClaimOwner(token.owner) || token.attempt < 1) {
        throw MeetingStopJobContentError();
    }
    const std::int64_t nowMilliseconds = requiredMilliseconds(now);
    const std::int64_t expiry = leaseExpiryMilliseconds(now, nowMilliseconds, leaseDurationSeconds);
    withDatabase([&](sqlite3* db) {
        SQLiteStatement renew = SQLiteStatement::prepare(db, kRenew);
        renew.bindInt64(1, expiry);
        renew.bindInt64(2, nowMilliseconds);
        storage.bindClaimIdentity(token, 3, renew);
        renew.bindInt64(8, nowMilliseconds);
        storage.writeStep(renew);
        if (sqlite3_changes(db) != 1) {
            throw MeetingStopJobContentError();
        }
    });
}

void DictationStore::releaseMeetingStopJobClaim(const MeetingStopJobClaimToken& token, Date now) {
    const MediaLifecycleStorage storage{*this};
    const std::int64_t nowMilliseconds = requiredMilliseconds(now);
    withDatabase([&](sqlite3* db) {
        SQLiteStatement release = SQLiteStatement::prepare(db, kRelease);
        release.bindInt64(1, nowMilliseconds);
        storage.bindClaimIdentity(token, 2, release);
        release.bindInt64(7, nowMilliseconds);
        storage.writeStep(release);
        if (sqlite3_changes(db) != 1) {
            throw MeetingStopJobContentError();
        }
    });
}

void DictationStore::setMeetingStopJobSaveDecision(const MeetingStopJobClaimToken& token,
                                                   MeetingStopSaveDecision decision, Date now) {
    const MediaLifecycleStorage storage{*this};
    const std::int64_t nowMilliseconds = requiredMilliseconds(now);
    withDatabase([&](sqlite3* db) {
        storage.withSeamImmediateTransaction(db, [&] {
            const std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(token.jobID.lowercaseText(), db);
            if (!jobShowsLiveClaim(job, token, nowMilliseconds)) {
                throw MeetingStopJobContentError();
            }
            std::optional<SQLiteStatement> update;
            if (job->transcriptionContext) {
                if (!stopSaveDecisionIsValid(job->savePolicy, decision)) {
                    throw MeetingStopJobContentError();
                }
                update.emplace(SQLiteStatement::prepare(db, kDecideWithContext));
                update->bindText(1, rawValue(decision));
                update->bindInt64(2, nowMilliseconds);
                storage.bindClaimIdentity(token, 3, *update);
                update->bindInt64(8, nowMilliseconds);
                update->bindText(9, rawValue(decision));
            } else {
                // Without a pinned transcription the user's answer is kept as the recovery decision,
                // beside the decision the policy itself allows.
                const MeetingStopSaveDecision derived = decisionDerivedFromPolicy(job->savePolicy, decision);
                update.emplace(SQLiteStatement::prepare(db, kDecideWithoutContext));
                update->bindText(1, rawValue(derived));
                update->bindText(2, rawValue(decision));
                update->bindInt64(3, nowMilliseconds);
                storage.bindClaimIdentity(token, 4, *update);
                update->bindInt64(9, nowMilliseconds);
                update->bindText(10, rawValue(derived));
                update->bindText(11, rawValue(decision));
            }
            storage.writeStep(*update);
            if (sqlite3_changes(db) != 1) {
                throw MeetingStopJobContentError();
            }
        });
    });
}

void DictationStore::completeRecoveredMeetingStopJob(const MeetingStopCompletion& completion,
                                                     const MeetingStopJobClaimToken& claim, Date now) {
    const MediaLifecycleStorage storage{*this};
    if (completion.jobID != claim.jobID || completion.sessionID != claim.sessionID ||
        completion.meetingID != claim.meetingID) {
        throw MeetingStopJobContentError();
    }
    const std::int64_t nowMilliseconds = requiredMilliseconds(now);
    const std::int64_t startMilliseconds = requiredMilliseconds(completion.startTime);
    const std::int64_t endMilliseconds = requiredMilliseconds(completion.endTime);
    if (endMilliseconds < startMilliseconds) {
        throw MeetingStopJobContentError();
    }
    const std::string jobText = claim.jobID.lowercaseText();
    const std::string sessionText = claim.sessionID.lowercaseText();
    withDatabase([&](sqlite3* db) {
        const auto body = [&] {
            const std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(jobText, db);
            if (!jobShowsLiveClaim(job, claim, nowMilliseconds) ||
                VoiceNoteStorageDate::milliseconds(job->meetingStart) != startMilliseconds ||
                VoiceNoteStorageDate::milliseconds(job->endedAt) != endMilliseconds || !job->resolvedSaveDecision() ||
                !stopCompletionRecordingPathIsValid(*job->resolvedSaveDecision(), job->media,
                                                    completion.savedRecordingPath)) {
                throw MeetingStopJobContentError();
            }
            storage.writeStopCompletion(completion, db);
            SQLiteStatement complete = SQLiteStatement::prepare(db, kCompleteClaimed);
            complete.bindInt64(1, nowMilliseconds);
            storage.bindClaimIdentity(claim, 2, complete);
            complete.bindInt64(7, nowMilliseconds);
            storage.writeStep(complete);
            if (sqlite3_changes(db) != 1) {
                throw MeetingStopJobContentError();
            }
            storage.reachBoundary(Boundary::at(Point::beforeCompletionCommit));
        };
        // A repetition is accepted only when this very claim completed the job.
        storage.writeVerifyingReplay(db, Boundary::at(Point::afterCompletionCommit), body, [&] {
            const std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(jobText, db);
            return job && job->state == MeetingStopJobState::completed && job->attemptCount == claim.attempt &&
                   storage.exactCompletedMeetingStopExists(completion, jobText, sessionText, startMilliseconds,
                                                           endMilliseconds, db);
        });
    });
}

}  // namespace tandrel
