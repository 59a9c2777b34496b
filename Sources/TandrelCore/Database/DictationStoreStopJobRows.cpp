#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreStopJobRow.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopContentColumns.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

using namespace stopcontent;

namespace {

constexpr std::size_t kMaximumClaimOwnerBytes = 128;
constexpr std::size_t kMaximumStopContextBytes = 512;
constexpr std::int64_t kLargestInt64 = std::numeric_limits<std::int64_t>::max();

constexpr const char* kSelectStopJobColumns =
    "SELECT job_id, session_id, meeting_id, state, save_policy, save_decision, meeting_start_ms, ended_at_ms, "
    "last_mic_chunk_start_sample, last_mic_chunk_sample_count, last_system_chunk_start_sample, "
    "last_system_chunk_sample_count, claim_owner, claim_expires_at_ms, attempt_count, created_at_ms, updated_at_ms, "
    "transcription_backend, transcription_model, transcription_language, recovery_save_decision "
    "FROM meeting_stop_jobs ";

constexpr const char* kSelectStopJobMedia =
    "SELECT role, source_path, target_path, byte_count, sha256, source_device, source_inode, target_device, "
    "target_inode FROM meeting_stop_job_media WHERE job_id = ? ORDER BY role";

constexpr const char* kInsertStopJobMedia =
    "INSERT INTO meeting_stop_job_media (job_id, role, source_path, target_path, byte_count, sha256, source_device, "
    "source_inode, target_device, target_inode) VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL)";

constexpr const char* kAttachTargetReceipt =
    "UPDATE meeting_stop_job_media SET target_device = ?, target_inode = ? "
    "WHERE job_id = ? AND role = ? AND byte_count = ? AND sha256 = ? "
    "AND target_device IS NULL AND target_inode IS NULL";

constexpr const char* kMeetingStatus = "SELECT meeting_status FROM meetings WHERE id = ? LIMIT 1";

bool timingIsInBounds(std::int64_t start, std::int64_t count) {
    return start >= 0 && count >= 1 && start <= kLargestInt64 - count;
}

bool hasRole(const std::vector<MeetingStopJobMedia>& media, MeetingStopMediaRole role) {
    return std::any_of(media.begin(), media.end(), [&](const MeetingStopJobMedia& row) { return row.role == role; });
}

// Roles, source paths and target paths each distinct, no path both a source and a target, and no
// two files with the same source device and inode.
template <typename Media>
bool mediaAreDistinct(const std::vector<Media>& media) {
    std::set<MeetingStopMediaRole> roles;
    std::set<std::string> sources;
    std::set<std::string> targets;
    std::set<std::pair<std::uint64_t, std::uint64_t>> sourceFiles;
    for (const Media& item : media) {
        if (!roles.insert(item.role).second || !sources.insert(item.sourcePath).second ||
            !targets.insert(item.targetPath).second ||
            !sourceFiles.insert({item.sourceDevice, item.sourceInode}).second) {
            return false;
        }
    }
    return std::none_of(sources.begin(), sources.end(), [&](const std::string& source) { return targets.count(source); });
}

std::optional<MeetingStopSaveDecision> storedDecision(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::optional<MeetingStopSaveDecision> decision = fromRawValue<MeetingStopSaveDecision>(*text);
    if (!decision) {
        throw MeetingStopJobContentError();
    }
    return decision;
}

Date requiredStorageDate(std::int64_t milliseconds) {
    const std::optional<Date> date = DictationStore::storageDate(milliseconds);
    if (!date) {
        throw MeetingStopJobContentError();
    }
    return *date;
}

}  // namespace

std::optional<Date> DictationStore::storageDate(std::int64_t milliseconds) {
    const Date date = dateFromSecondsSince1970(static_cast<double>(milliseconds) / 1000.0);
    if (VoiceNoteStorageDate::milliseconds(date) != milliseconds) {
        return std::nullopt;
    }
    return date;
}

bool DictationStore::isBoundedClaimOwner(std::string_view owner) {
    return !owner.empty() && owner.size() <= kMaximumClaimOwnerBytes && !containsNul(owner);
}

bool DictationStore::isBoundedStopContextValue(std::string_view value) {
    return !value.empty() && value.size() <= kMaximumStopContextBytes && !containsNul(value);
}

void DictationStore::MediaLifecycleStorage::validateChunkTiming(const std::optional<MeetingStopChunkTiming>& timing,
                                                                bool rolePresent) {
    if (!timing) {
        if (rolePresent) {
            throw MeetingStopJobContentError();
        }
        return;
    }
    if (!rolePresent || !timingIsInBounds(timing->startSampleIndex, timing->sampleCount)) {
        throw MeetingStopJobContentError();
    }
}

DictationStore::MediaLifecycleStorage::ValidatedCreation
DictationStore::MediaLifecycleStorage::validateMeetingStopJobCreation(const MeetingStopJobCreation& creation) const {
    if (creation.meetingID < 1) {
        throw MeetingStopJobContentError();
    }
    const std::int64_t startMilliseconds = requiredMilliseconds(creation.meetingStart);
    const std::int64_t endMilliseconds = requiredMilliseconds(creation.endedAt);
    if (endMilliseconds < startMilliseconds) {
        throw MeetingStopJobContentError();
    }
    const auto seedHasRole = [&](MeetingStopMediaRole role) {
        return std::any_of(creation.media.begin(), creation.media.end(),
                           [&](const MeetingStopJobMediaSeed& seed) { return seed.role == role; });
    };
    validateChunkTiming(creation.lastMicChunkTiming, seedHasRole(MeetingStopMediaRole::lastMicChunk));
    validateChunkTiming(creation.lastSystemChunkTiming, seedHasRole(MeetingStopMediaRole::lastSystemChunk));
    if (creation.media.empty() || !mediaAreDistinct(creation.media)) {
        throw MeetingStopJobContentError();
    }
    for (const MeetingStopJobMediaSeed& seed : creation.media) {
        if (!isCanonicalAbsolutePath(seed.sourcePath) || !isCanonicalAbsolutePath(seed.targetPath) ||
            seed.sourcePath == seed.targetPath || seed.byteCount < 1 || seed.sourceInode == 0 ||
            !isSHA256Text(seed.sha256)) {
            throw MeetingStopJobContentError();
        }
    }
    if (const auto& context = creation.transcriptionContext) {
        if (!isBoundedStopContextValue(context->backend) || !isBoundedStopContextValue(context->model) ||
            !isBoundedStopContextValue(context->language)) {
            throw MeetingStopJobContentError();
        }
    }
    return {creation.jobID.lowercaseText(), creation.sessionID.lowercaseText(), startMilliseconds, endMilliseconds,
            currentStorageMilliseconds()};
}

DictationStore::MediaLifecycleStorage::ReceiptsByRole DictationStore::MediaLifecycleStorage::validateTargetReceipts(
    const std::vector<MeetingStopMediaTargetReceipt>& receipts) {
    ReceiptsByRole byRole;
    for (const MeetingStopMediaTargetReceipt& receipt : receipts) {
        if (receipt.byteCount < 1 || receipt.targetInode == 0 || !isSHA256Text(receipt.sha256) ||
            !byRole.emplace(receipt.role, receipt).second) {
            throw MeetingStopJobContentError();
        }
    }
    return byRole;
}

void DictationStore::MediaLifecycleStorage::insertMeetingStopJobMedia(const MeetingStopJobMediaSeed& seed,
                                                                      const std::string& jobID, sqlite3* db) const {
    SQLiteStatement insert = SQLiteStatement::prepare(db, kInsertStopJobMedia);
    insert.bindText(1, jobID);
    insert.bindText(2, rawValue(seed.role));
    insert.bindText(3, seed.sourcePath);
    insert.bindText(4, seed.targetPath);
    insert.bindInt64(5, seed.byteCount);
    insert.bindText(6, seed.sha256);
    insert.bindInt64(7, storedBits(seed.sourceDevice));
    insert.bindInt64(8, storedBits(seed.sourceInode));
    writeStep(insert);
}

void DictationStore::MediaLifecycleStorage::attachTargetReceipt(const MeetingStopMediaTargetReceipt& receipt,
                                                                const std::string& jobID, sqlite3* db) const {
    SQLiteStatement update = SQLiteStatement::prepare(db, kAttachTargetReceipt);
    update.bindInt64(1, storedBits(receipt.targetDevice));
    update.bindInt64(2, storedBits(receipt.targetInode));
    update.bindText(3, jobID);
    update.bindText(4, rawValue(receipt.role));
    update.bindInt64(5, receipt.byteCount);
    update.bindText(6, receipt.sha256);
    writeStep(update);
    if (sqlite3_changes(db) != 1) {
        throw MeetingStopJobContentError();
    }
}

MeetingStatus DictationStore::MediaLifecycleStorage::meetingStatusForStopJob(std::int64_t meetingID,
                                                                             sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, kMeetingStatus);
    select.bindInt64(1, meetingID);
    if (readStep(select) != SQLITE_ROW) {
        throw DictationStoreError::meetingNotFound(meetingID);
    }
    const std::string status = select.text(0);
    finishSingleRowRead(select, "meeting stop job meeting status");
    const std::optional<MeetingStatus> parsed = fromRawValue<MeetingStatus>(status);
    if (!parsed) {
        throw MeetingStopJobContentError();
    }
    return *parsed;
}

std::vector<DictationStore::MediaLifecycleStorage::StopJobRow>
DictationStore::MediaLifecycleStorage::meetingStopJobRows(std::string_view whereClause,
                                                          const std::optional<std::string>& binding,
                                                          sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, std::string(kSelectStopJobColumns) + std::string(whereClause));
    if (binding) {
        select.bindText(1, *binding);
    }
    std::vector<StopJobRow> rows;
    while (readStep(select) == SQLITE_ROW) {
        StopJobRow row;
        row.jobID = requiredText(select, 0);
        row.sessionID = requiredText(select, 1);
        row.meetingID = requiredInteger(select, 2);
        row.state = requiredText(select, 3);
        row.savePolicy = requiredText(select, 4);
        row.saveDecision = optionalText(select, 5);
        row.meetingStartMilliseconds = requiredInteger(select, 6);
        row.endedAtMilliseconds = requiredInteger(select, 7);
        row.lastMicStart = optionalInteger(select, 8);
        row.lastMicCount = optionalInteger(select, 9);
        row.lastSystemStart = optionalInteger(select, 10);
        row.lastSystemCount = optionalInteger(select, 11);
        row.claimOwner = optionalText(select, 12);
        row.claimExpiresAtMilliseconds = optionalInteger(select, 13);
        row.attemptCount = requiredInteger(select, 14);
        row.createdAtMilliseconds = requiredInteger(select, 15);
        row.updatedAtMilliseconds = requiredInteger(select, 16);
        row.transcriptionBackend = requiredText(select, 17);
        row.transcriptionModel = requiredText(select, 18);
        row.transcriptionLanguage = requiredText(select, 19);
        row.recoverySaveDecision = optionalText(select, 20);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<MeetingStopJobMedia> DictationStore::MediaLifecycleStorage::meetingStopJobMedia(const std::string& jobID,
                                                                                            sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, kSelectStopJobMedia);
    select.bindText(1, jobID);
    std::vector<MeetingStopJobMedia> media;
    while (readStep(select) == SQLITE_ROW) {
        MeetingStopJobMedia row{MeetingStopRecordKey()};
        const std::optional<MeetingStopMediaRole> role = fromRawValue<MeetingStopMediaRole>(requiredText(select, 0));
        row.sourcePath = requiredText(select, 1);
        row.targetPath = requiredText(select, 2);
        row.byteCount = requiredInteger(select, 3);
        row.sha256 = requiredText(select, 4);
        row.sourceDevice = unsignedBits(requiredInteger(select, 5));
        row.sourceInode = unsignedBits(requiredInteger(select, 6));
        const std::optional<std::int64_t> targetDevice = optionalInteger(select, 7);
        const std::optional<std::int64_t> targetInode = optionalInteger(select, 8);
        if (!role || !isCanonicalAbsolutePath(row.sourcePath) || !isCanonicalAbsolutePath(row.targetPath) ||
            row.sourcePath == row.targetPath || row.byteCount <= 0 || !isSHA256Text(row.sha256) ||
            targetDevice.has_value() != targetInode.has_value() || row.sourceInode == 0 ||
            (targetInode && *targetInode == 0)) {
            throw MeetingStopJobContentError();
        }
        row.role = *role;
        if (targetDevice) {
            row.targetDevice = unsignedBits(*targetDevice);
            row.targetInode = unsignedBits(*targetInode);
        }
        media.push_back(std::move(row));
    }
    if (!mediaAreDistinct(media)) {
        throw MeetingStopJobContentError();
    }
    return media;
}

std::optional<MeetingStopChunkTiming> DictationStore::MediaLifecycleStorage::makeChunkTiming(
    std::optional<std::int64_t> start, std::optional<std::int64_t> count, MeetingStopMediaRole role,
    const std::vector<MeetingStopJobMedia>& media) {
    if (!start || !count) {
        if (hasRole(media, role)) {
            throw MeetingStopJobContentError();
        }
        return std::nullopt;
    }
    if (!timingIsInBounds(*start, *count) || !hasRole(media, role)) {
        throw MeetingStopJobContentError();
    }
    return MeetingStopChunkTiming{*start, *count};
}

MeetingStopJob DictationStore::MediaLifecycleStorage::makeMeetingStopJob(const StopJobRow& row,
                                                                         std::vector<MeetingStopJobMedia> media) {
    const std::optional<UUID> jobID = UUID::fromCanonicalLowercaseText(row.jobID);
    const std::optional<UUID> sessionID = UUID::fromCanonicalLowercaseText(row.sessionID);
    const std::optional<MeetingStopJobState> state = fromRawValue<MeetingStopJobState>(row.state);
    const std::optional<MeetingRecordingSavePolicy> policy = fromRawValue<MeetingRecordingSavePolicy>(row.savePolicy);
    if (!jobID || !sessionID || row.meetingID < 1 || !state || !policy) {
        throw MeetingStopJobContentError();
    }
    MeetingStopJob job{MeetingStopRecordKey()};
    job.meetingStart = requiredStorageDate(row.meetingStartMilliseconds);
    job.endedAt = requiredStorageDate(row.endedAtMilliseconds);
    job.createdAt = requiredStorageDate(row.createdAtMilliseconds);
    job.updatedAt = requiredStorageDate(row.updatedAtMilliseconds);
    if (row.endedAtMilliseconds < row.meetingStartMilliseconds ||
        row.updatedAtMilliseconds < row.createdAtMilliseconds || row.attemptCount < 0 ||
        row.lastMicStart.has_value() != row.lastMicCount.has_value() ||
        row.lastSystemStart.has_value() != row.lastSystemCount.has_value()) {
        throw MeetingStopJobContentError();
    }
    if (*state == MeetingStopJobState::claimed) {
        if (!row.claimOwner || !isBoundedClaimOwner(*row.claimOwner) || !row.claimExpiresAtMilliseconds) {
            throw MeetingStopJobContentError();
        }
    } else if (row.claimOwner || row.claimExpiresAtMilliseconds ||
               (*state == MeetingStopJobState::promoting && row.saveDecision) ||
               (*state == MeetingStopJobState::completed && !row.saveDecision && !row.recoverySaveDecision)) {
        throw MeetingStopJobContentError();
    }
    if (!row.transcriptionBackend.empty() || !row.transcriptionModel.empty() || !row.transcriptionLanguage.empty()) {
        if (!isBoundedStopContextValue(row.transcriptionBackend) || !isBoundedStopContextValue(row.transcriptionModel) ||
            !isBoundedStopContextValue(row.transcriptionLanguage)) {
            throw MeetingStopJobContentError();
        }
        job.transcriptionContext =
            MeetingStopTranscriptionContext{row.transcriptionBackend, row.transcriptionModel, row.transcriptionLanguage};
    }
    if (media.empty()) {
        throw MeetingStopJobContentError();
    }
    job.saveDecision = storedDecision(row.saveDecision);
    if (job.saveDecision && !stopSaveDecisionIsValid(*policy, *job.saveDecision)) {
        throw MeetingStopJobContentError();
    }
    if (row.recoverySaveDecision && job.transcriptionContext) {
        throw MeetingStopJobContentError();
    }
    job.recoverySaveDecision = storedDecision(row.recoverySaveDecision);
    job.lastMicChunkTiming = makeChunkTiming(row.lastMicStart, row.lastMicCount, MeetingStopMediaRole::lastMicChunk, media);
    job.lastSystemChunkTiming =
        makeChunkTiming(row.lastSystemStart, row.lastSystemCount, MeetingStopMediaRole::lastSystemChunk, media);
    const bool targetsExpected = *state != MeetingStopJobState::promoting;
    for (const MeetingStopJobMedia& item : media) {
        if (item.targetDevice.has_value() != targetsExpected || item.targetInode.has_value() != targetsExpected) {
            throw MeetingStopJobContentError();
        }
    }
    if (*state == MeetingStopJobState::claimed) {
        job.claimExpiresAt = requiredStorageDate(*row.claimExpiresAtMilliseconds);
    }
    job.jobID = *jobID;
    job.sessionID = *sessionID;
    job.meetingID = row.meetingID;
    job.state = *state;
    job.savePolicy = *policy;
    job.claimOwner = row.claimOwner;
    job.attemptCount = row.attemptCount;
    job.media = std::move(media);
    return job;
}

bool DictationStore::MediaLifecycleStorage::stopJobExists(std::string_view sql, std::optional<std::int64_t> meetingID,
                                                          sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, sql);
    if (meetingID) {
        select.bindInt64(1, *meetingID);
    }
    if (readStep(select) == SQLITE_DONE) {
        return false;
    }
    finishSingleRowRead(select, "unfinished meeting stop job");
    return true;
}

}  // namespace tandrel
