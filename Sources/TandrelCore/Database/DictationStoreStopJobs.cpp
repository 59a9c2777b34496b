#include <algorithm>
#include <climits>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreSeamTransaction.hpp"
#include "TandrelCore/Database/DictationStoreStopJobRow.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopContentColumns.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

namespace {

using Boundary = MeetingStopJobSQLiteBoundary;
using Point = MeetingStopJobSQLiteBoundary::Point;
using stopcontent::targetPathOf;

constexpr const char* kInsertStopJob =
    "INSERT INTO meeting_stop_jobs (job_id, session_id, meeting_id, state, save_policy, save_decision, "
    "meeting_start_ms, ended_at_ms, last_mic_chunk_start_sample, last_mic_chunk_sample_count, "
    "last_system_chunk_start_sample, last_system_chunk_sample_count, claim_owner, claim_expires_at_ms, "
    "attempt_count, created_at_ms, updated_at_ms, transcription_backend, transcription_model, "
    "transcription_language, recovery_save_decision) "
    "VALUES (?, ?, ?, 'promoting', ?, NULL, ?, ?, ?, ?, ?, ?, NULL, NULL, 0, ?, ?, ?, ?, ?, NULL)";

constexpr const char* kUpdateStopJobState =
    "UPDATE meeting_stop_jobs SET state = ?, claim_owner = NULL, claim_expires_at_ms = NULL, "
    "updated_at_ms = MAX(updated_at_ms, ?) "
    "WHERE job_id = ? AND session_id = ? AND meeting_id = ? AND state = ?";

constexpr const char* kUpdateReadyMeeting =
    "UPDATE meetings SET end_time = ?, duration_seconds = ?, mic_audio_path = ?, system_audio_path = ?, "
    "saved_recording_path = ?, meeting_status = 'processing' "
    "WHERE id = ? AND meeting_status IN ('recording', 'processing')";

constexpr const char* kUpdateSaveDecision =
    "UPDATE meeting_stop_jobs SET save_decision = ?, updated_at_ms = MAX(updated_at_ms, ?) "
    "WHERE job_id = ? AND session_id = ? AND meeting_id = ? AND state = 'ready' "
    "AND (save_decision IS NULL OR save_decision = ?)";

constexpr const char* kUpdateCompletedMeeting =
    "UPDATE meetings SET title = ?, calendar_event_id = ?, start_time = ?, end_time = ?, duration_seconds = ?, "
    "raw_transcript = ?, formatted_notes = ?, saved_recording_path = ?, meeting_status = ?, word_count = ?, "
    "selected_template_id = ?, selected_template_name = ?, selected_template_kind = ?, "
    "selected_template_prompt = ?, mic_audio_path = NULL, system_audio_path = NULL, cleaned_transcript = NULL "
    "WHERE id = ? AND meeting_status = ?";

constexpr const char* kDeleteCheckpoints = "DELETE FROM meeting_transcript_checkpoints WHERE meeting_id = ?";

constexpr const char* kReleaseMeetingPaths =
    "UPDATE meetings SET "
    "mic_audio_path = CASE WHEN mic_audio_path = ? THEN NULL ELSE mic_audio_path END, "
    "system_audio_path = CASE WHEN system_audio_path = ? THEN NULL ELSE system_audio_path END, "
    "saved_recording_path = CASE WHEN saved_recording_path = ? THEN NULL ELSE saved_recording_path END "
    "WHERE id = ?";

constexpr const char* kUnfinishedJobsClause = "WHERE state != 'completed' ORDER BY created_at_ms, job_id";
constexpr const char* kAnyUnfinishedJob = "SELECT 1 FROM meeting_stop_jobs WHERE state != 'completed' LIMIT 1";
constexpr const char* kUnfinishedJobOfMeeting =
    "SELECT 1 FROM meeting_stop_jobs WHERE meeting_id = ? AND state != 'completed' LIMIT 1";

void bindOptionalInt64(SQLiteStatement& statement, int index, std::optional<std::int64_t> value) {
    if (value) {
        statement.bindInt64(index, *value);
    } else {
        statement.bindNull(index);
    }
}

std::optional<std::int64_t> startOf(const std::optional<MeetingStopChunkTiming>& timing) {
    return timing ? std::optional<std::int64_t>(timing->startSampleIndex) : std::nullopt;
}
std::optional<std::int64_t> countOf(const std::optional<MeetingStopChunkTiming>& timing) {
    return timing ? std::optional<std::int64_t>(timing->sampleCount) : std::nullopt;
}

double durationSeconds(Date start, Date end) {
    const double seconds = secondsSince1970(end) - secondsSince1970(start);
    return seconds > 0 ? seconds : 0;
}

bool namesJobFile(const MeetingStopJob& job, const std::string& path, bool includeTargets) {
    return std::any_of(job.media.begin(), job.media.end(), [&](const MeetingStopJobMedia& media) {
        return media.sourcePath == path || (includeTargets && media.targetPath == path);
    });
}

}  // namespace

void DictationStore::MediaLifecycleStorage::updateMeetingStopJobState(const std::string& jobID,
                                                                      const std::string& sessionID,
                                                                      std::int64_t meetingID, MeetingStopJobState from,
                                                                      MeetingStopJobState to, sqlite3* db) const {
    SQLiteStatement update = SQLiteStatement::prepare(db, kUpdateStopJobState);
    update.bindText(1, rawValue(to));
    update.bindInt64(2, currentStorageMilliseconds());
    update.bindText(3, jobID);
    update.bindText(4, sessionID);
    update.bindInt64(5, meetingID);
    update.bindText(6, rawValue(from));
    writeStep(update);
    if (sqlite3_changes(db) != 1) {
        throw MeetingStopJobContentError();
    }
}

void DictationStore::MediaLifecycleStorage::writeStopCompletion(const MeetingStopCompletion& completion,
                                                                sqlite3* db) const {
    const std::string manualNotes = meetingManualNotesForStopCompletion(completion.meetingID, db);
    const std::int64_t words = countWords(completion.rawTranscript) + countWords(manualNotes);
    SQLiteStatement update = SQLiteStatement::prepare(db, kUpdateCompletedMeeting);
    update.bindText(1, completion.title);
    update.bindOptionalText(2, completion.calendarEventID);
    update.bindText(3, iso8601Text(completion.startTime));
    update.bindText(4, iso8601Text(completion.endTime));
    update.bindDouble(5, durationSeconds(completion.startTime, completion.endTime));
    update.bindText(6, completion.rawTranscript);
    update.bindText(7, completion.formattedNotes);
    update.bindOptionalText(8, completion.savedRecordingPath);
    update.bindText(9, rawValue(MeetingStatus::completed));
    update.bindInt64(10, std::min<std::int64_t>(words, INT32_MAX));
    update.bindOptionalText(11, completion.selectedTemplateID);
    update.bindOptionalText(12, completion.selectedTemplateName);
    update.bindOptionalText(13, completion.selectedTemplateKind
                                    ? std::optional<std::string>(rawValue(*completion.selectedTemplateKind))
                                    : std::nullopt);
    update.bindOptionalText(14, completion.selectedTemplatePrompt);
    update.bindInt64(15, completion.meetingID);
    update.bindText(16, rawValue(MeetingStatus::processing));
    writeStep(update);
    if (sqlite3_changes(db) != 1) {
        throw DictationStoreError::meetingNotFound(completion.meetingID);
    }
    SQLiteStatement checkpoints = SQLiteStatement::prepare(db, kDeleteCheckpoints);
    checkpoints.bindInt64(1, completion.meetingID);
    writeStep(checkpoints);
}

void DictationStore::createMeetingStopJob(const MeetingStopJobCreation& creation) {
    const MediaLifecycleStorage storage{*this};
    const MediaLifecycleStorage::ValidatedCreation validated = storage.validateMeetingStopJobCreation(creation);
    withDatabase([&](sqlite3* db) {
        const auto body = [&] {
            const MeetingStatus status = storage.meetingStatusForStopJob(creation.meetingID, db);
            if (status != MeetingStatus::recording && status != MeetingStatus::processing) {
                throw DictationStoreError::meetingNotFound(creation.meetingID);
            }
            SQLiteStatement insert = SQLiteStatement::prepare(db, kInsertStopJob);
            insert.bindText(1, validated.jobID);
            insert.bindText(2, validated.sessionID);
            insert.bindInt64(3, creation.meetingID);
            insert.bindText(4, rawValue(creation.savePolicy));
            insert.bindInt64(5, validated.meetingStartMilliseconds);
            insert.bindInt64(6, validated.endedAtMilliseconds);
            bindOptionalInt64(insert, 7, startOf(creation.lastMicChunkTiming));
            bindOptionalInt64(insert, 8, countOf(creation.lastMicChunkTiming));
            bindOptionalInt64(insert, 9, startOf(creation.lastSystemChunkTiming));
            bindOptionalInt64(insert, 10, countOf(creation.lastSystemChunkTiming));
            insert.bindInt64(11, validated.nowMilliseconds);
            insert.bindInt64(12, validated.nowMilliseconds);
            const MeetingStopTranscriptionContext context = creation.transcriptionContext.value_or(
                MeetingStopTranscriptionContext{});
            insert.bindText(13, context.backend);
            insert.bindText(14, context.model);
            insert.bindText(15, context.language);
            storage.writeStep(insert);
            storage.reachBoundary(Boundary::at(Point::afterPromotingJobStep));

            std::vector<MeetingStopJobMediaSeed> seeds = creation.media;
            std::sort(seeds.begin(), seeds.end(), [](const auto& a, const auto& b) {
                return rawValue(a.role) < rawValue(b.role);
            });
            for (const MeetingStopJobMediaSeed& seed : seeds) {
                storage.insertMeetingStopJobMedia(seed, validated.jobID, db);
                storage.reachBoundary(Boundary::afterPromotingMediaStep(seed.role));
            }
            storage.reachBoundary(Boundary::at(Point::beforePromotingCommit));
        };
        storage.writeVerifyingReplay(db, Boundary::at(Point::afterPromotingCommit), body,
                                     [&] { return storage.exactPromotingJobExists(creation, validated, db); });
    });
}

void DictationStore::markMeetingStopJobReady(const UUID& jobID, const UUID& sessionID, std::int64_t meetingID,
                                             const std::vector<MeetingStopMediaTargetReceipt>& targetReceipts) {
    const MediaLifecycleStorage storage{*this};
    const MediaLifecycleStorage::ReceiptsByRole receipts = storage.validateTargetReceipts(targetReceipts);
    const std::string jobText = jobID.lowercaseText();
    const std::string sessionText = sessionID.lowercaseText();
    withDatabase([&](sqlite3* db) {
        const auto body = [&] {
            const std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(jobText, db);
            if (!job || job->sessionID != sessionID || job->meetingID != meetingID ||
                job->state != MeetingStopJobState::promoting || job->media.size() != receipts.size()) {
                throw MeetingStopJobContentError();
            }
            for (const MeetingStopJobMedia& media : job->media) {
                const auto receipt = receipts.find(media.role);
                if (receipt == receipts.end() || receipt->second.byteCount != media.byteCount ||
                    receipt->second.sha256 != media.sha256) {
                    throw MeetingStopJobContentError();
                }
                storage.attachTargetReceipt(receipt->second, jobText, db);
                storage.reachBoundary(Boundary::afterReadyMediaStep(media.role));
            }
            SQLiteStatement meeting = SQLiteStatement::prepare(db, kUpdateReadyMeeting);
            meeting.bindText(1, iso8601Text(job->endedAt));
            meeting.bindDouble(2, durationSeconds(job->meetingStart, job->endedAt));
            meeting.bindOptionalText(3, targetPathOf(*job, MeetingStopMediaRole::rawMic));
            meeting.bindOptionalText(4, targetPathOf(*job, MeetingStopMediaRole::systemAudio));
            meeting.bindOptionalText(5, targetPathOf(*job, MeetingStopMediaRole::retainedAudio));
            meeting.bindInt64(6, meetingID);
            storage.writeStep(meeting);
            if (sqlite3_changes(db) != 1) {
                throw DictationStoreError::meetingNotFound(meetingID);
            }
            storage.reachBoundary(Boundary::at(Point::afterReadyMeetingStep));
            storage.updateMeetingStopJobState(jobText, sessionText, meetingID, MeetingStopJobState::promoting,
                                              MeetingStopJobState::ready, db);
            storage.reachBoundary(Boundary::at(Point::afterReadyJobStep));
            storage.reachBoundary(Boundary::at(Point::beforeReadyCommit));
        };
        storage.writeVerifyingReplay(db, Boundary::at(Point::afterReadyCommit), body, [&] {
            return storage.exactReadyJobExists(jobText, sessionText, meetingID, receipts, db);
        });
    });
}

void DictationStore::setMeetingStopJobSaveDecision(const UUID& jobID, const UUID& sessionID, std::int64_t meetingID,
                                                   MeetingStopSaveDecision decision) {
    const MediaLifecycleStorage storage{*this};
    const std::string jobText = jobID.lowercaseText();
    withDatabase([&](sqlite3* db) {
        const auto matchesJob = [&](const std::optional<MeetingStopJob>& job) {
            return job && job->sessionID == sessionID && job->meetingID == meetingID;
        };
        const auto body = [&] {
            const std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(jobText, db);
            if (!matchesJob(job) || job->state != MeetingStopJobState::ready ||
                !stopSaveDecisionIsValid(job->savePolicy, decision)) {
                throw MeetingStopJobContentError();
            }
            SQLiteStatement update = SQLiteStatement::prepare(db, kUpdateSaveDecision);
            update.bindText(1, rawValue(decision));
            update.bindInt64(2, storage.currentStorageMilliseconds());
            update.bindText(3, jobText);
            update.bindText(4, sessionID.lowercaseText());
            update.bindInt64(5, meetingID);
            update.bindText(6, rawValue(decision));
            storage.writeStep(update);
            if (sqlite3_changes(db) != 1) {
                throw MeetingStopJobContentError();
            }
            storage.reachBoundary(Boundary::at(Point::beforeSaveDecisionCommit));
        };
        // A repetition is accepted once the job has moved on with this decision stored.
        storage.writeVerifyingReplay(db, Boundary::at(Point::afterSaveDecisionCommit), body, [&] {
            const std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(jobText, db);
            return matchesJob(job) && job->state != MeetingStopJobState::promoting && job->saveDecision == decision;
        });
    });
}

void DictationStore::completeLiveMeetingFromStopJob(const MeetingStopCompletion& completion) {
    const MediaLifecycleStorage storage{*this};
    const std::optional<std::int64_t> startMilliseconds = VoiceNoteStorageDate::milliseconds(completion.startTime);
    const std::optional<std::int64_t> endMilliseconds = VoiceNoteStorageDate::milliseconds(completion.endTime);
    if (!startMilliseconds || !endMilliseconds || *endMilliseconds < *startMilliseconds) {
        throw MeetingStopJobContentError();
    }
    const std::string jobText = completion.jobID.lowercaseText();
    const std::string sessionText = completion.sessionID.lowercaseText();
    withDatabase([&](sqlite3* db) {
        const auto body = [&] {
            const std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(jobText, db);
            if (!job || job->sessionID != completion.sessionID || job->meetingID != completion.meetingID ||
                job->state != MeetingStopJobState::ready ||
                VoiceNoteStorageDate::milliseconds(job->meetingStart) != startMilliseconds ||
                VoiceNoteStorageDate::milliseconds(job->endedAt) != endMilliseconds || !job->resolvedSaveDecision() ||
                !stopCompletionRecordingPathIsValid(*job->resolvedSaveDecision(), job->media,
                                                    completion.savedRecordingPath)) {
                throw MeetingStopJobContentError();
            }
            storage.writeStopCompletion(completion, db);
            storage.updateMeetingStopJobState(jobText, sessionText, completion.meetingID, MeetingStopJobState::ready,
                                              MeetingStopJobState::completed, db);
            storage.reachBoundary(Boundary::at(Point::beforeCompletionCommit));
        };
        storage.writeVerifyingReplay(db, Boundary::at(Point::afterCompletionCommit), body, [&] {
            return storage.exactCompletedMeetingStopExists(completion, jobText, sessionText, *startMilliseconds,
                                                           *endMilliseconds, db);
        });
    });
}

void DictationStore::completeMeetingStopJobAndReleasePaths(const UUID& jobID, const UUID& sessionID,
                                                           std::int64_t meetingID) {
    const MediaLifecycleStorage storage{*this};
    const std::string jobText = jobID.lowercaseText();
    const std::string sessionText = sessionID.lowercaseText();
    withDatabase([&](sqlite3* db) {
        const auto body = [&] {
            const std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(jobText, db);
            if (!job || job->sessionID != sessionID || job->meetingID != meetingID ||
                job->state != MeetingStopJobState::ready ||
                job->resolvedSaveDecision() != MeetingStopSaveDecision::discard) {
                throw MeetingStopJobContentError();
            }
            const auto referencesJobFiles = [&](bool includeTargets) {
                const MediaLifecycleStorage::MeetingPaths paths = storage.meetingMediaPaths(meetingID, db);
                return std::any_of(paths.begin(), paths.end(), [&](const std::optional<std::string>& path) {
                    return path && namesJobFile(*job, *path, includeTargets);
                });
            };
            if (referencesJobFiles(false)) {
                throw MeetingStopJobContentError();
            }
            SQLiteStatement release = SQLiteStatement::prepare(db, kReleaseMeetingPaths);
            release.bindOptionalText(1, targetPathOf(*job, MeetingStopMediaRole::rawMic));
            release.bindOptionalText(2, targetPathOf(*job, MeetingStopMediaRole::systemAudio));
            release.bindOptionalText(3, targetPathOf(*job, MeetingStopMediaRole::retainedAudio));
            release.bindInt64(4, meetingID);
            storage.writeStep(release);
            if (sqlite3_changes(db) != 1) {
                throw DictationStoreError::meetingNotFound(meetingID);
            }
            if (referencesJobFiles(true)) {
                throw MeetingStopJobContentError();
            }
            storage.updateMeetingStopJobState(jobText, sessionText, meetingID, MeetingStopJobState::ready,
                                              MeetingStopJobState::completed, db);
            storage.reachBoundary(Boundary::at(Point::beforeCompletionCommit));
        };
        storage.writeVerifyingReplay(db, Boundary::at(Point::afterCompletionCommit), body, [&] {
            return storage.exactCompletedJobExists(jobText, sessionText, meetingID, db);
        });
    });
}

std::optional<MeetingStopJob> DictationStore::meetingStopJob(const UUID& jobID) {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) { return storage.loadMeetingStopJob(jobID.lowercaseText(), db); });
}

std::vector<MeetingStopJob> DictationStore::unfinishedMeetingStopJobs() {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) {
        std::vector<MeetingStopJob> jobs;
        for (const MediaLifecycleStorage::StopJobRow& row :
             storage.meetingStopJobRows(kUnfinishedJobsClause, std::nullopt, db)) {
            jobs.push_back(storage.makeMeetingStopJob(row, storage.meetingStopJobMedia(row.jobID, db)));
        }
        return jobs;
    });
}

bool DictationStore::hasUnfinishedMeetingStopJobs() {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) { return storage.stopJobExists(kAnyUnfinishedJob, std::nullopt, db); });
}

bool DictationStore::hasUnfinishedMeetingStopJob(std::int64_t meetingID) {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) { return storage.stopJobExists(kUnfinishedJobOfMeeting, meetingID, db); });
}

MeetingStopJob DictationStore::completedMeetingStopJobForCleanup(const UUID& jobID) {
    const MediaLifecycleStorage storage{*this};
    return withDatabase([&](sqlite3* db) {
        std::optional<MeetingStopJob> job = storage.loadMeetingStopJob(jobID.lowercaseText(), db);
        if (!job || job->state != MeetingStopJobState::completed) {
            throw MeetingStopJobContentError();
        }
        std::set<std::string> jobFiles;
        for (const MeetingStopJobMedia& media : job->media) {
            jobFiles.insert(cleanupReferenceIdentityPath(media.sourcePath));
            jobFiles.insert(cleanupReferenceIdentityPath(media.targetPath));
        }
        for (const std::string& referenced : referencedMeetingMediaPaths(db)) {
            if (jobFiles.count(cleanupReferenceIdentityPath(referenced))) {
                throw MeetingStopJobContentError();
            }
        }
        return std::move(*job);
    });
}

void DictationStore::deleteCompletedMeetingStopJobs(std::optional<std::int64_t> meetingID, sqlite3* db) const {
    const MediaLifecycleStorage storage{*this};
    SQLiteStatement remove = SQLiteStatement::prepare(
        db, meetingID ? "DELETE FROM meeting_stop_jobs WHERE state = 'completed' AND meeting_id = ?"
                      : "DELETE FROM meeting_stop_jobs WHERE state = 'completed'");
    if (meetingID) {
        remove.bindInt64(1, *meetingID);
    }
    storage.writeStep(remove);
}

}  // namespace tandrel
