#include <cmath>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreSeamTransaction.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopContentColumns.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

using namespace stopcontent;

namespace {

constexpr std::size_t kMaximumOwnerBytes = 128;
constexpr double kShortestLeaseSeconds = 1;
constexpr double kLongestLeaseSeconds = 600;

constexpr const char* kOutboxColumns =
    "SELECT entry_id, batch_id, evidence_kind, path, device, inode, byte_count, sha256, parent_path, parent_device, "
    "parent_inode, root_path, root_device, root_inode, state, claim_owner, claim_expires_at_ms, attempt_count, "
    "created_at_ms, updated_at_ms FROM meeting_media_deletion_outbox\n";
constexpr const char* kClaimableClause =
    "WHERE state = 'pending' OR (state = 'claimed' AND claim_expires_at_ms <= ?) ORDER BY created_at_ms, entry_id";

constexpr const char* kInsertEvidence =
    "INSERT INTO meeting_media_deletion_outbox (entry_id, batch_id, evidence_kind, path, device, inode, byte_count, "
    "sha256, parent_path, parent_device, parent_inode, root_path, root_device, root_inode, state, claim_owner, "
    "claim_expires_at_ms, attempt_count, created_at_ms, updated_at_ms) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', NULL, NULL, 0, ?, ?) "
    "ON CONFLICT (evidence_kind, path, device, inode, byte_count, sha256, parent_path, parent_device, parent_inode, "
    "root_path, root_device, root_inode) DO UPDATE SET batch_id = excluded.batch_id, state = 'pending', "
    "claim_owner = NULL, claim_expires_at_ms = NULL, attempt_count = 0, "
    "updated_at_ms = MAX(updated_at_ms, excluded.updated_at_ms)";

constexpr const char* kClaimEntry =
    "UPDATE meeting_media_deletion_outbox SET state = 'claimed', claim_owner = ?, claim_expires_at_ms = ?, "
    "attempt_count = attempt_count + 1, updated_at_ms = MAX(updated_at_ms, ?) "
    "WHERE entry_id = ? AND (state = 'pending' OR (state = 'claimed' AND claim_expires_at_ms <= ?))";
constexpr const char* kSettleEntry =
    "UPDATE meeting_media_deletion_outbox SET state = ?, claim_owner = NULL, claim_expires_at_ms = NULL, "
    "updated_at_ms = MAX(updated_at_ms, ?) "
    "WHERE entry_id = ? AND state = 'claimed' AND claim_owner = ? AND attempt_count = ?";

constexpr const char* kMeetingRowPaths = "SELECT mic_audio_path, system_audio_path, saved_recording_path FROM meetings";
constexpr const char* kOneMeetingRowPaths =
    "SELECT mic_audio_path, system_audio_path, saved_recording_path FROM meetings WHERE id = ?";
constexpr const char* kCompletedJobMedia =
    "SELECT m.source_path, m.target_path FROM meeting_stop_job_media m "
    "JOIN meeting_stop_jobs j ON j.job_id = m.job_id WHERE j.state = 'completed'";
constexpr const char* kCompletedJobMediaOfMeeting =
    "SELECT m.source_path, m.target_path FROM meeting_stop_job_media m "
    "JOIN meeting_stop_jobs j ON j.job_id = m.job_id WHERE j.state = 'completed' AND j.meeting_id = ?";
constexpr const char* kAllStopJobMedia = "SELECT source_path, target_path FROM meeting_stop_job_media";
constexpr const char* kPendingPaths = "SELECT path FROM meeting_media_deletion_outbox WHERE state != 'resolved'";
constexpr const char* kMeetingExists = "SELECT 1 FROM meetings WHERE id = ? LIMIT 1";
constexpr const char* kDeleteMeeting = "DELETE FROM meetings WHERE id = ?";
constexpr const char* kUnfinishedJobOfMeeting =
    "SELECT 1 FROM meeting_stop_jobs WHERE meeting_id = ? AND state != 'completed' LIMIT 1";
constexpr const char* kAnyUnfinishedJob = "SELECT 1 FROM meeting_stop_jobs WHERE state != 'completed' LIMIT 1";

struct Lease {
    std::string owner;
    std::int64_t nowMilliseconds;
};

// The trimmed owner and now of a claim or resolution; a refused argument is the corruption error.
Lease validatedLease(std::string_view owner, Date now) {
    std::string trimmed = trimmedWhitespace(owner);
    const std::optional<std::int64_t> nowMilliseconds = VoiceNoteStorageDate::milliseconds(now);
    if (trimmed.empty() || trimmed.size() > kMaximumOwnerBytes || !nowMilliseconds) {
        throw DictationStore::deletionOutboxCorruptionError();
    }
    return {std::move(trimmed), *nowMilliseconds};
}

std::int64_t nonNegativeInteger(const SQLiteStatement& row, int column) {
    if (columnType(row, column) != SQLITE_INTEGER || row.int64(column) < 0) {
        throw DictationStore::deletionOutboxCorruptionError();
    }
    return row.int64(column);
}

Date storedInstant(std::int64_t milliseconds) {
    const std::optional<Date> date = DictationStore::storageDate(milliseconds);
    if (!date) {
        throw DictationStore::deletionOutboxCorruptionError();
    }
    return *date;
}

// Whether a failure of the row decoder means that the row itself is unusable (as opposed to a
// failure of the library).
bool isUndecodableRow(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const MeetingStopJobContentError&) {
        return true;
    } catch (const DictationStoreError& error) {
        return error.errorCase() == DictationStoreError::Case::meetingMediaDeletionEvidenceRequired;
    } catch (const LibraryError& error) {
        return error.sqliteCode() == SQLITE_CORRUPT;
    } catch (...) {
        return false;
    }
}

std::string evidencePath(const MeetingMediaDeletionOutboxEntry& entry) {
    return entry.identity ? entry.identity->path : entry.absence->path;
}

}  // namespace

LibraryError DictationStore::deletionOutboxCorruptionError() {
    return LibraryError(SQLITE_CORRUPT, "Meeting media deletion outbox is invalid.");
}

void DictationStore::enqueueRetiredMeetingMedia(const MeetingMediaDeletionSnapshot& snapshot, sqlite3* db) const {
    std::set<std::string> expected;
    for (const std::string& path : snapshot.paths) {
        expected.insert(cleanupReferenceIdentityPath(path));
    }
    if (expected.size() < snapshot.paths.size()) {
        throw DictationStoreError::meetingMediaDeletionEvidenceRequired();
    }
    enqueueDeletionEvidence(snapshot, expected, db);
}

void DictationStore::enqueueDeletionEvidence(const MeetingMediaDeletionSnapshot& snapshot,
                                             const std::set<std::string>& expectedPaths, sqlite3* db) const {
    const MediaLifecycleStorage storage{*this};
    storage.acceptDeletionSnapshot(snapshot, expectedPaths);
    const std::string batchID = UUID::random().lowercaseText();
    const std::int64_t nowMS = storage.currentStorageMilliseconds();
    for (const MeetingMediaDeletionIdentity& identity : snapshot.identities) {
        storage.insertDeletionIdentity(identity, batchID, nowMS, db);
    }
    for (const MeetingMediaDeletionAbsence& absence : snapshot.absences) {
        storage.insertDeletionAbsence(absence, batchID, nowMS, db);
    }
}

void DictationStore::MediaLifecycleStorage::insertDeletionIdentity(const MeetingMediaDeletionIdentity& identity,
                                                                   const std::string& batchID, std::int64_t nowMS,
                                                                   sqlite3* db) const {
    SQLiteStatement insert = SQLiteStatement::prepare(db, kInsertEvidence);
    insert.bindText(1, UUID::random().lowercaseText());
    insert.bindText(2, batchID);
    insert.bindText(3, "identity");
    insert.bindText(4, identity.path);
    insert.bindInt64(5, storedBits(identity.device));
    insert.bindInt64(6, storedBits(identity.inode));
    insert.bindInt64(7, identity.byteCount);
    insert.bindText(8, identity.sha256);
    insert.bindText(9, identity.parentPath);
    insert.bindInt64(10, storedBits(identity.parentDevice));
    insert.bindInt64(11, storedBits(identity.parentInode));
    insert.bindText(12, identity.rootPath);
    insert.bindInt64(13, storedBits(identity.rootDevice));
    insert.bindInt64(14, storedBits(identity.rootInode));
    insert.bindInt64(15, nowMS);
    insert.bindInt64(16, nowMS);
    writeStep(insert);
}

void DictationStore::MediaLifecycleStorage::insertDeletionAbsence(const MeetingMediaDeletionAbsence& absence,
                                                                  const std::string& batchID, std::int64_t nowMS,
                                                                  sqlite3* db) const {
    SQLiteStatement insert = SQLiteStatement::prepare(db, kInsertEvidence);
    insert.bindText(1, UUID::random().lowercaseText());
    insert.bindText(2, batchID);
    insert.bindText(3, "absence");
    insert.bindText(4, absence.path);
    insert.bindInt64(5, 0);
    insert.bindInt64(6, 0);
    insert.bindInt64(7, 0);
    insert.bindText(8, "");
    insert.bindText(9, absence.parentPath);
    insert.bindInt64(10, storedBits(absence.parentDevice));
    insert.bindInt64(11, storedBits(absence.parentInode));
    insert.bindText(12, absence.rootPath);
    insert.bindInt64(13, storedBits(absence.rootDevice));
    insert.bindInt64(14, storedBits(absence.rootInode));
    insert.bindInt64(15, nowMS);
    insert.bindInt64(16, nowMS);
    writeStep(insert);
}

std::set<std::string> DictationStore::MediaLifecycleStorage::expectedDeletionPaths(
    std::optional<std::int64_t> meetingID, sqlite3* db) const {
    std::set<std::string> paths;
    SQLiteStatement meetings = SQLiteStatement::prepare(db, meetingID ? kOneMeetingRowPaths : kMeetingRowPaths);
    if (meetingID) {
        meetings.bindInt64(1, *meetingID);
    }
    while (readStep(meetings) == SQLITE_ROW) {
        for (int column = 0; column < 3; ++column) {
            if (meetings.isNull(column)) {
                continue;
            }
            if (const std::string trimmed = trimmedWhitespace(meetings.text(column)); !trimmed.empty()) {
                paths.insert(store_.cleanupReferenceIdentityPath(trimmed));
            }
        }
    }
    SQLiteStatement media =
        SQLiteStatement::prepare(db, meetingID ? kCompletedJobMediaOfMeeting : kCompletedJobMedia);
    if (meetingID) {
        media.bindInt64(1, *meetingID);
    }
    while (readStep(media) == SQLITE_ROW) {
        paths.insert(store_.cleanupReferenceIdentityPath(requiredText(media, 0)));
        paths.insert(store_.cleanupReferenceIdentityPath(requiredText(media, 1)));
    }
    return paths;
}

bool DictationStore::MediaLifecycleStorage::meetingExists(std::int64_t meetingID, sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, kMeetingExists);
    select.bindInt64(1, meetingID);
    if (readStep(select) == SQLITE_DONE) {
        return false;
    }
    finishSingleRowRead(select, "meeting deletion existence");
    return true;
}

void DictationStore::MediaLifecycleStorage::deleteMeetingRow(std::int64_t id, sqlite3* db) const {
    SQLiteStatement remove = SQLiteStatement::prepare(db, kDeleteMeeting);
    remove.bindInt64(1, id);
    writeStep(remove);
    if (sqlite3_changes(db) != 1) {
        throw DictationStoreError::meetingNotFound(id);
    }
}

std::set<std::string> DictationStore::MediaLifecycleStorage::meetingRowMediaPaths(sqlite3* db) const {
    std::set<std::string> paths;
    SQLiteStatement meetings = SQLiteStatement::prepare(db, kMeetingRowPaths);
    while (readStep(meetings) == SQLITE_ROW) {
        for (int column = 0; column < 3; ++column) {
            if (const std::optional<std::string> value = optionalText(meetings, column)) {
                if (const std::string trimmed = trimmedWhitespace(*value); !trimmed.empty()) {
                    paths.insert(store_.cleanupReferenceIdentityPath(trimmed));
                }
            }
        }
    }
    return paths;
}

std::set<std::string> DictationStore::MediaLifecycleStorage::meetingMediaDeletionLiveReferencePaths(sqlite3* db) const {
    std::set<std::string> paths = meetingRowMediaPaths(db);
    SQLiteStatement media = SQLiteStatement::prepare(db, kAllStopJobMedia);
    while (readStep(media) == SQLITE_ROW) {
        paths.insert(store_.cleanupReferenceIdentityPath(requiredText(media, 0)));
        paths.insert(store_.cleanupReferenceIdentityPath(requiredText(media, 1)));
    }
    return paths;
}

std::set<std::string> DictationStore::meetingMediaDeletionPaths(std::int64_t meetingID) {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) {
        if (!storage.meetingExists(meetingID, db)) {
            throw DictationStoreError::meetingNotFound(meetingID);
        }
        return storage.expectedDeletionPaths(meetingID, db);
    });
}

std::set<std::string> DictationStore::allMeetingMediaDeletionPaths() {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) { return storage.expectedDeletionPaths(std::nullopt, db); });
}

std::set<std::string> DictationStore::pendingMeetingMediaDeletionPaths() {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) {
        std::set<std::string> paths;
        SQLiteStatement select = SQLiteStatement::prepare(db, kPendingPaths);
        while (storage.readStep(select) == SQLITE_ROW) {
            paths.insert(cleanupReferenceIdentityPath(requiredText(select, 0)));
        }
        return paths;
    });
}

void DictationStore::deleteMeeting(std::int64_t id, const MeetingMediaDeletionSnapshot& mediaDeletion) {
    const MediaLifecycleStorage storage{*this};
    withDatabase([&](sqlite3* db) {
        storage.withSeamImmediateTransaction(db, [&] {
            if (storage.stopJobExists(kUnfinishedJobOfMeeting, id, db)) {
                throw DictationStoreError::unfinishedMeetingStopJob();
            }
            if (!storage.meetingExists(id, db)) {
                throw DictationStoreError::meetingNotFound(id);
            }
            enqueueDeletionEvidence(mediaDeletion, storage.expectedDeletionPaths(id, db), db);
            // A stop job's reference to its meeting forbids deleting the meeting under it.
            deleteCompletedMeetingStopJobs(id, db);
            storage.deleteMeetingRow(id, db);
        });
    });
}

void DictationStore::clearMeetings(const MeetingMediaDeletionSnapshot& mediaDeletion) {
    const MediaLifecycleStorage storage{*this};
    withDatabase([&](sqlite3* db) {
        storage.withSeamImmediateTransaction(db, [&] {
            if (storage.stopJobExists(kAnyUnfinishedJob, std::nullopt, db)) {
                throw DictationStoreError::unfinishedMeetingStopJob();
            }
            enqueueDeletionEvidence(mediaDeletion, storage.expectedDeletionPaths(std::nullopt, db), db);
            deleteCompletedMeetingStopJobs(std::nullopt, db);
            for (const char* sql : {"DELETE FROM meeting_transcript_checkpoints", "DELETE FROM meetings"}) {
                SQLiteStatement remove = SQLiteStatement::prepare(db, sql);
                storage.writeStep(remove);
            }
        });
    });
}

std::optional<MeetingMediaDeletionOutboxEntry> DictationStore::claimMeetingMediaDeletion(
    std::string_view owner, Date now, double leaseDurationSeconds, const std::set<UUID>& passedOver) {
    const MediaLifecycleStorage storage{*this};
    const Lease lease = validatedLease(owner, now);
    if (!(leaseDurationSeconds >= kShortestLeaseSeconds && leaseDurationSeconds <= kLongestLeaseSeconds)) {
        throw deletionOutboxCorruptionError();
    }
    const std::optional<std::int64_t> expiresMS =
        VoiceNoteStorageDate::milliseconds(now + std::chrono::duration<double>(leaseDurationSeconds));
    if (!expiresMS) {
        throw deletionOutboxCorruptionError();
    }
    return withDatabase([&](sqlite3* db) {
        return storage.withSeamImmediateTransaction(db, [&]() -> std::optional<MeetingMediaDeletionOutboxEntry> {
            // The oldest claimable entry that decodes. An entry that cannot be decoded stays in the
            // outbox untouched (and keeps failing the listing) but must not stop every other deletion.
            std::optional<std::string> entryID;
            std::int64_t undecodable = 0;
            {
                SQLiteStatement candidates = SQLiteStatement::prepare(db, std::string(kOutboxColumns) + kClaimableClause);
                candidates.bindInt64(1, lease.nowMilliseconds);
                while (!entryID && storage.readStep(candidates) == SQLITE_ROW) {
                    try {
                        const UUID candidate = storage.makeDeletionOutboxEntry(candidates).entryID;
                        if (!passedOver.contains(candidate)) {
                            entryID = candidate.lowercaseText();
                        }
                    } catch (...) {
                        if (!isUndecodableRow(std::current_exception())) {
                            throw;
                        }
                        ++undecodable;
                    }
                }
            }
            if (undecodable > 0) {
                Log::tandrelStore().publicError("meeting_media_deletion_outbox_entry_skipped",
                                                {LogPublicField::count("skipped_entries", undecodable)});
            }
            if (!entryID) {
                return std::nullopt;
            }
            SQLiteStatement claim = SQLiteStatement::prepare(db, kClaimEntry);
            claim.bindText(1, lease.owner);
            claim.bindInt64(2, *expiresMS);
            claim.bindInt64(3, lease.nowMilliseconds);
            claim.bindText(4, *entryID);
            claim.bindInt64(5, lease.nowMilliseconds);
            storage.writeStep(claim);
            if (sqlite3_changes(db) != 1) {
                throw deletionOutboxCorruptionError();
            }
            std::vector<MeetingMediaDeletionOutboxEntry> claimed =
                storage.deletionOutboxEntries("WHERE entry_id = ?", entryID, db);
            if (claimed.empty()) {
                throw deletionOutboxCorruptionError();
            }
            return std::move(claimed.front());
        });
    });
}

bool DictationStore::resolveClaimedMeetingMediaDeletion(const UUID& entryID, std::string_view owner,
                                                        std::int64_t attemptCount,
                                                        const std::set<std::string>& externallyProtectedPaths,
                                                        Date now, const MeetingMediaDeletionOperation& operation) {
    const MediaLifecycleStorage storage{*this};
    const Lease lease = validatedLease(owner, now);
    if (attemptCount < 1) {
        throw deletionOutboxCorruptionError();
    }
    const std::string entryText = entryID.lowercaseText();
    return withDatabase([&](sqlite3* db) {
        return storage.withSeamImmediateTransaction(db, [&] {
            const std::vector<MeetingMediaDeletionOutboxEntry> rows =
                storage.deletionOutboxEntries("WHERE entry_id = ?", entryText, db);
            if (rows.empty()) {
                throw deletionOutboxCorruptionError();
            }
            const MeetingMediaDeletionOutboxEntry& entry = rows.front();
            // A claim taken over by another owner or attempt, or whose lease ended, is lost.
            if (entry.state != MeetingMediaDeletionOutboxState::claimed || entry.claimOwner != lease.owner ||
                entry.attemptCount != attemptCount || !entry.claimExpiresAt ||
                !(VoiceNoteStorageDate::milliseconds(*entry.claimExpiresAt) > lease.nowMilliseconds)) {
                throw deletionOutboxCorruptionError();
            }
            const std::string key = meetingMediaPathComparisonKey(cleanupReferenceIdentityPath(evidencePath(entry)));
            std::set<std::string> protectedKeys;
            for (const std::string& path : externallyProtectedPaths) {
                protectedKeys.insert(meetingMediaPathComparisonKey(path));
            }
            const auto settle = [&](MeetingMediaDeletionOutboxState state) {
                SQLiteStatement update = SQLiteStatement::prepare(db, kSettleEntry);
                update.bindText(1, rawValue(state));
                update.bindInt64(2, storage.currentStorageMilliseconds());
                update.bindText(3, entryText);
                update.bindText(4, lease.owner);
                update.bindInt64(5, attemptCount);
                storage.writeStep(update);
                if (sqlite3_changes(db) != 1) {
                    throw deletionOutboxCorruptionError();
                }
            };
            // A path that a meeting or stop-job row still names waits like a protected one: resolving it
            // would leave a tombstone that the guard triggers hold against every later write of that
            // row's paths, and the file is still wanted. A later drain looks at it again.
            bool waits = protectedKeys.count(key) > 0;
            if (!waits) {
                for (const std::string& path : storage.meetingMediaDeletionLiveReferencePaths(db)) {
                    waits = waits || meetingMediaPathComparisonKey(path) == key;
                }
            }
            if (waits) {
                settle(MeetingMediaDeletionOutboxState::pending);
                return false;
            }
            operation(entry);
            settle(MeetingMediaDeletionOutboxState::resolved);
            return true;
        });
    });
}

std::vector<MeetingMediaDeletionOutboxEntry> DictationStore::meetingMediaDeletionOutboxEntries() {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) {
        return storage.deletionOutboxEntries("ORDER BY created_at_ms, entry_id", std::nullopt, db);
    });
}

std::vector<MeetingMediaDeletionOutboxEntry> DictationStore::MediaLifecycleStorage::deletionOutboxEntries(
    std::string_view whereClause, const std::optional<std::string>& binding, sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, std::string(kOutboxColumns) + std::string(whereClause));
    if (binding) {
        select.bindText(1, *binding);
    }
    std::vector<MeetingMediaDeletionOutboxEntry> entries;
    while (readStep(select) == SQLITE_ROW) {
        entries.push_back(makeDeletionOutboxEntry(select));
    }
    return entries;
}

MeetingMediaDeletionOutboxEntry DictationStore::MediaLifecycleStorage::makeDeletionOutboxEntry(
    const SQLiteStatement& row) const {
    MeetingMediaDeletionOutboxEntry entry{MeetingStopRecordKey()};
    const std::optional<UUID> entryID = UUID::fromCanonicalLowercaseText(requiredText(row, 0));
    const std::optional<UUID> batchID = UUID::fromCanonicalLowercaseText(requiredText(row, 1));
    if (!entryID || !batchID) {
        throw deletionOutboxCorruptionError();
    }
    const std::optional<MeetingMediaDeletionOutboxState> state =
        fromRawValue<MeetingMediaDeletionOutboxState>(requiredText(row, 14));
    if (!state) {
        throw deletionOutboxCorruptionError();
    }
    const std::string kind = requiredText(row, 2);
    const std::string path = requiredText(row, 3);
    const std::string sha256 = requiredText(row, 7);
    const std::string parentPath = requiredText(row, 8);
    const std::string rootPath = requiredText(row, 11);
    const std::uint64_t device = unsignedBits(nonNegativeInteger(row, 4));
    const std::uint64_t inode = unsignedBits(nonNegativeInteger(row, 5));
    const std::uint64_t parentDevice = unsignedBits(nonNegativeInteger(row, 9));
    const std::uint64_t parentInode = unsignedBits(nonNegativeInteger(row, 10));
    const std::uint64_t rootDevice = unsignedBits(nonNegativeInteger(row, 12));
    const std::uint64_t rootInode = unsignedBits(nonNegativeInteger(row, 13));
    const std::int64_t byteCount = row.int64(6);
    if (kind == "identity") {
        entry.identity = MeetingMediaDeletionIdentity{path,       device,       inode,       byteCount,
                                                      sha256,     parentPath,   parentDevice, parentInode,
                                                      rootPath,   rootDevice,   rootInode};
        validateDeletionIdentity(*entry.identity);
    } else if (kind == "absence" && device == 0 && inode == 0 && byteCount == 0 && sha256.empty()) {
        entry.absence =
            MeetingMediaDeletionAbsence{path, parentPath, parentDevice, parentInode, rootPath, rootDevice, rootInode};
        validateDeletionAbsence(*entry.absence);
    } else {
        throw deletionOutboxCorruptionError();
    }
    entry.claimOwner = optionalText(row, 15);
    if (!row.isNull(16)) {
        entry.claimExpiresAt = storedInstant(row.int64(16));
    }
    entry.attemptCount = row.int64(17);
    const std::int64_t createdMS = row.int64(18);
    const std::int64_t updatedMS = row.int64(19);
    if (entry.attemptCount < 0 || updatedMS < createdMS) {
        throw deletionOutboxCorruptionError();
    }
    entry.createdAt = storedInstant(createdMS);
    entry.updatedAt = storedInstant(updatedMS);
    const bool claimFieldsSet = entry.claimOwner && !entry.claimOwner->empty() && entry.claimExpiresAt;
    const bool claimFieldsAbsent = !entry.claimOwner && !entry.claimExpiresAt;
    if (*state == MeetingMediaDeletionOutboxState::claimed ? !claimFieldsSet : !claimFieldsAbsent) {
        throw deletionOutboxCorruptionError();
    }
    entry.entryID = *entryID;
    entry.batchID = *batchID;
    entry.state = *state;
    return entry;
}

}  // namespace tandrel
