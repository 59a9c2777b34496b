#include <algorithm>
#include <climits>
#include <cmath>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreStopJobRow.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopContentColumns.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {

using namespace stopcontent;

namespace {

constexpr double kDurationTolerance = 0.000001;

constexpr const char* kManualNotes = "SELECT manual_notes FROM meetings WHERE id = ? LIMIT 1";
constexpr const char* kMeetingPaths =
    "SELECT mic_audio_path, system_audio_path, saved_recording_path FROM meetings WHERE id = ? LIMIT 1";
constexpr const char* kReadyMeeting =
    "SELECT end_time, duration_seconds, mic_audio_path, system_audio_path, saved_recording_path, meeting_status "
    "FROM meetings WHERE id = ? LIMIT 1";
constexpr const char* kCompletedMeeting =
    "SELECT title, calendar_event_id, start_time, end_time, duration_seconds, raw_transcript, formatted_notes, "
    "mic_audio_path, system_audio_path, saved_recording_path, meeting_status, word_count, selected_template_id, "
    "selected_template_name, selected_template_kind, selected_template_prompt, cleaned_transcript "
    "FROM meetings WHERE id = ? LIMIT 1";
constexpr const char* kAnyCheckpoint = "SELECT 1 FROM meeting_transcript_checkpoints WHERE meeting_id = ? LIMIT 1";

double expectedDuration(Date start, Date end) {
    const double seconds = secondsSince1970(end) - secondsSince1970(start);
    return seconds > 0 ? seconds : 0;
}

bool durationMatches(const SQLiteStatement& statement, int column, double expected) {
    return columnType(statement, column) == SQLITE_FLOAT && std::fabs(statement.real(column) - expected) < kDurationTolerance;
}

// A column that a completion clears: NULL matches, TEXT does not, anything else is invalid content.
bool clearedColumn(const SQLiteStatement& statement, int column) {
    return !optionalText(statement, column).has_value();
}

bool pathsNameNoJobFile(const MeetingStopJob& job, const std::array<std::optional<std::string>, 3>& paths) {
    return std::none_of(paths.begin(), paths.end(), [&](const std::optional<std::string>& path) {
        return path && std::any_of(job.media.begin(), job.media.end(), [&](const MeetingStopJobMedia& media) {
                   return media.sourcePath == *path || media.targetPath == *path;
               });
    });
}

}  // namespace

std::optional<MeetingStopJob> DictationStore::MediaLifecycleStorage::loadMeetingStopJob(const std::string& jobID,
                                                                                        sqlite3* db) const {
    const std::vector<StopJobRow> rows = meetingStopJobRows("WHERE job_id = ?", jobID, db);
    if (rows.empty()) {
        return std::nullopt;
    }
    return makeMeetingStopJob(rows.front(), meetingStopJobMedia(rows.front().jobID, db));
}

std::string DictationStore::MediaLifecycleStorage::meetingManualNotesForStopCompletion(std::int64_t meetingID,
                                                                                       sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, kManualNotes);
    select.bindInt64(1, meetingID);
    if (readStep(select) != SQLITE_ROW) {
        throw DictationStoreError::meetingNotFound(meetingID);
    }
    std::string notes = requiredText(select, 0);
    finishSingleRowRead(select, "meeting stop completion manual notes");
    return notes;
}

DictationStore::MediaLifecycleStorage::MeetingPaths DictationStore::MediaLifecycleStorage::meetingMediaPaths(
    std::int64_t meetingID, sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, kMeetingPaths);
    select.bindInt64(1, meetingID);
    if (readStep(select) != SQLITE_ROW) {
        throw DictationStoreError::meetingNotFound(meetingID);
    }
    MeetingPaths paths = {optionalText(select, 0), optionalText(select, 1), optionalText(select, 2)};
    finishSingleRowRead(select, "meeting stop media paths");
    return paths;
}

bool DictationStore::stopSaveDecisionIsValid(MeetingRecordingSavePolicy policy, MeetingStopSaveDecision decision) {
    switch (policy) {
        case MeetingRecordingSavePolicy::never: return decision == MeetingStopSaveDecision::discard;
        case MeetingRecordingSavePolicy::prompt: return true;
        case MeetingRecordingSavePolicy::always: return decision == MeetingStopSaveDecision::save;
    }
    return false;
}

bool DictationStore::stopCompletionRecordingPathIsValid(MeetingStopSaveDecision decision,
                                                        const std::vector<MeetingStopJobMedia>& media,
                                                        const std::optional<std::string>& savedRecordingPath) {
    if (decision == MeetingStopSaveDecision::discard) {
        return !savedRecordingPath;
    }
    // The saved recording is a file of its own, never one of the job's staged or promoted files.
    return savedRecordingPath && !media.empty() && isCanonicalAbsolutePath(*savedRecordingPath) &&
           std::none_of(media.begin(), media.end(), [&](const MeetingStopJobMedia& item) {
               return item.sourcePath == *savedRecordingPath || item.targetPath == *savedRecordingPath;
           });
}

bool DictationStore::MediaLifecycleStorage::exactPromotingJobExists(const MeetingStopJobCreation& creation,
                                                                    const ValidatedCreation& validated,
                                                                    sqlite3* db) const {
    const std::optional<MeetingStopJob> job = loadMeetingStopJob(validated.jobID, db);
    if (!job || job->jobID != creation.jobID || job->sessionID != creation.sessionID ||
        job->meetingID != creation.meetingID || job->savePolicy != creation.savePolicy ||
        VoiceNoteStorageDate::milliseconds(job->meetingStart) != validated.meetingStartMilliseconds ||
        VoiceNoteStorageDate::milliseconds(job->endedAt) != validated.endedAtMilliseconds ||
        job->lastMicChunkTiming != creation.lastMicChunkTiming ||
        job->lastSystemChunkTiming != creation.lastSystemChunkTiming ||
        job->transcriptionContext != creation.transcriptionContext || job->media.size() != creation.media.size()) {
        return false;
    }
    const bool targetsExpected = job->state != MeetingStopJobState::promoting;
    return std::all_of(job->media.begin(), job->media.end(), [&](const MeetingStopJobMedia& row) {
        const auto seed = std::find_if(creation.media.begin(), creation.media.end(),
                                       [&](const MeetingStopJobMediaSeed& candidate) { return candidate.role == row.role; });
        return seed != creation.media.end() && row.sourcePath == seed->sourcePath &&
               row.targetPath == seed->targetPath && row.byteCount == seed->byteCount && row.sha256 == seed->sha256 &&
               row.sourceDevice == seed->sourceDevice && row.sourceInode == seed->sourceInode &&
               row.targetDevice.has_value() == targetsExpected && row.targetInode.has_value() == targetsExpected;
    });
}

bool DictationStore::MediaLifecycleStorage::exactReadyJobExists(const std::string& jobID, const std::string& sessionID,
                                                                std::int64_t meetingID, const ReceiptsByRole& receipts,
                                                                sqlite3* db) const {
    const std::optional<MeetingStopJob> job = loadMeetingStopJob(jobID, db);
    if (!job || job->sessionID.lowercaseText() != sessionID || job->meetingID != meetingID ||
        job->state == MeetingStopJobState::promoting || job->media.size() != receipts.size()) {
        return false;
    }
    for (const MeetingStopJobMedia& media : job->media) {
        const auto receipt = receipts.find(media.role);
        if (receipt == receipts.end() || receipt->second.byteCount != media.byteCount ||
            receipt->second.sha256 != media.sha256 || media.targetDevice != receipt->second.targetDevice ||
            media.targetInode != receipt->second.targetInode) {
            return false;
        }
    }
    const MeetingPaths paths = meetingMediaPaths(meetingID, db);
    if (job->state == MeetingStopJobState::completed) {
        return pathsNameNoJobFile(*job, paths);
    }
    return exactReadyMeetingExists(*job,
                                   {targetPathOf(*job, MeetingStopMediaRole::rawMic),
                                    targetPathOf(*job, MeetingStopMediaRole::systemAudio),
                                    targetPathOf(*job, MeetingStopMediaRole::retainedAudio)},
                                   db);
}

bool DictationStore::MediaLifecycleStorage::exactReadyMeetingExists(const MeetingStopJob& job,
                                                                    const MeetingPaths& paths, sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, kReadyMeeting);
    select.bindInt64(1, job.meetingID);
    if (readStep(select) != SQLITE_ROW) {
        return false;
    }
    const bool matches = select.text(0) == iso8601Text(job.endedAt) &&
                         durationMatches(select, 1, expectedDuration(job.meetingStart, job.endedAt)) &&
                         nullableTextMatches(select, 2, paths[0]) && nullableTextMatches(select, 3, paths[1]) &&
                         nullableTextMatches(select, 4, paths[2]) &&
                         select.text(5) == rawValue(MeetingStatus::processing);
    finishSingleRowRead(select, "ready meeting stop verification");
    return matches;
}

bool DictationStore::MediaLifecycleStorage::exactCompletedJobExists(const std::string& jobID,
                                                                    const std::string& sessionID,
                                                                    std::int64_t meetingID, sqlite3* db) const {
    const std::optional<MeetingStopJob> job = loadMeetingStopJob(jobID, db);
    if (!job || job->sessionID.lowercaseText() != sessionID || job->meetingID != meetingID ||
        job->state != MeetingStopJobState::completed ||
        job->resolvedSaveDecision() != MeetingStopSaveDecision::discard) {
        return false;
    }
    return pathsNameNoJobFile(*job, meetingMediaPaths(meetingID, db));
}

bool DictationStore::MediaLifecycleStorage::exactCompletedMeetingStopExists(
    const MeetingStopCompletion& completion, const std::string& jobID, const std::string& sessionID,
    std::int64_t startMilliseconds, std::int64_t endMilliseconds, sqlite3* db) const {
    const std::optional<MeetingStopJob> job = loadMeetingStopJob(jobID, db);
    if (!job || job->sessionID.lowercaseText() != sessionID || job->meetingID != completion.meetingID ||
        job->state != MeetingStopJobState::completed ||
        VoiceNoteStorageDate::milliseconds(job->meetingStart) != startMilliseconds ||
        VoiceNoteStorageDate::milliseconds(job->endedAt) != endMilliseconds || !job->resolvedSaveDecision() ||
        !stopCompletionRecordingPathIsValid(*job->resolvedSaveDecision(), job->media, completion.savedRecordingPath)) {
        return false;
    }
    const std::string manualNotes = meetingManualNotesForStopCompletion(completion.meetingID, db);
    const std::int64_t expectedWords =
        std::min<std::int64_t>(countWords(completion.rawTranscript) + countWords(manualNotes), INT32_MAX);

    SQLiteStatement select = SQLiteStatement::prepare(db, kCompletedMeeting);
    select.bindInt64(1, completion.meetingID);
    if (readStep(select) != SQLITE_ROW) {
        return false;
    }
    const std::optional<std::string> templateKind =
        completion.selectedTemplateKind ? std::optional<std::string>(rawValue(*completion.selectedTemplateKind))
                                        : std::nullopt;
    // Compared in column order; the first difference answers false.
    const bool matches =
        select.text(0) == completion.title && nullableTextMatches(select, 1, completion.calendarEventID) &&
        select.text(2) == iso8601Text(completion.startTime) && select.text(3) == iso8601Text(completion.endTime) &&
        durationMatches(select, 4, expectedDuration(completion.startTime, completion.endTime)) &&
        select.text(5) == completion.rawTranscript && select.text(6) == completion.formattedNotes &&
        clearedColumn(select, 7) && clearedColumn(select, 8) &&
        nullableTextMatches(select, 9, completion.savedRecordingPath) &&
        select.text(10) == rawValue(MeetingStatus::completed) && columnType(select, 11) == SQLITE_INTEGER &&
        select.int64(11) == expectedWords && nullableTextMatches(select, 12, completion.selectedTemplateID) &&
        nullableTextMatches(select, 13, completion.selectedTemplateName) &&
        nullableTextMatches(select, 14, templateKind) &&
        nullableTextMatches(select, 15, completion.selectedTemplatePrompt) && clearedColumn(select, 16);
    finishSingleRowRead(select, "completed meeting stop verification");
    if (!matches) {
        return false;
    }
    SQLiteStatement checkpoints = SQLiteStatement::prepare(db, kAnyCheckpoint);
    checkpoints.bindInt64(1, completion.meetingID);
    if (readStep(checkpoints) == SQLITE_DONE) {
        return true;
    }
    finishSingleRowRead(checkpoints, "completed meeting stop checkpoint verification");
    return false;
}

}  // namespace tandrel
