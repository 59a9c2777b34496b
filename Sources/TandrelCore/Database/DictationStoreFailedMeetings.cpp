#include <algorithm>
#include <climits>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreSeamTransaction.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopContentColumns.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

constexpr const char* kFailedMeetingLookup =
    "SELECT start_time, COALESCE(raw_transcript, ''), COALESCE(manual_notes, '') FROM meetings WHERE id = ? LIMIT 1";

// The meeting's paths are written by a statement of their own, and only when the caller gives one:
// naming a path column in an update makes the retired-path guard judge every path of the row, so a
// preservation without paths must not name them.
constexpr const char* kPreserveFailedMeeting =
    "UPDATE meetings SET end_time = COALESCE(?, end_time), duration_seconds = COALESCE(?, duration_seconds), "
    "raw_transcript = ?, meeting_status = ?, word_count = ?, cleaned_transcript = NULL WHERE id = ?";
constexpr const char* kPreserveFailedMeetingPaths =
    "UPDATE meetings SET mic_audio_path = COALESCE(?, mic_audio_path), "
    "system_audio_path = COALESCE(?, system_audio_path), "
    "saved_recording_path = COALESCE(?, saved_recording_path) WHERE id = ?";

// A failed meeting left with no recording at all says so in its notes, unless it has notes.
constexpr const char* kNoteMeetingWithoutAudio =
    "UPDATE meetings SET formatted_notes = ? WHERE id = ? AND mic_audio_path IS NULL AND system_audio_path IS NULL "
    "AND saved_recording_path IS NULL AND COALESCE(formatted_notes, '') = ''";

constexpr const char* kRecoveryPaths =
    "SELECT mic_audio_path, system_audio_path, saved_recording_path FROM meetings WHERE id = ?";
constexpr const char* kClearRecoveryPaths =
    "UPDATE meetings SET mic_audio_path = NULL, system_audio_path = NULL, "
    "saved_recording_path = CASE WHEN saved_recording_path = ? THEN NULL ELSE saved_recording_path END WHERE id = ?";

}  // namespace

void DictationStore::preserveFailedLiveMeeting(std::int64_t id, std::optional<Date> endTime,
                                               const std::optional<std::string>& rawTranscript,
                                               const std::optional<std::string>& micAudioPath,
                                               const std::optional<std::string>& systemAudioPath,
                                               const std::optional<std::string>& savedRecordingPath,
                                               const MeetingMediaDeletionSnapshot& retiredMedia) {
    const MediaLifecycleStorage storage{*this};
    withDatabase([&](sqlite3* db) {
        storage.withSeamImmediateTransaction(db, [&] {
            SQLiteStatement lookup = SQLiteStatement::prepare(db, kFailedMeetingLookup);
            lookup.bindInt64(1, id);
            if (storage.readStep(lookup) != SQLITE_ROW) {
                throw DictationStoreError::meetingNotFound(id);
            }
            const std::string storedStart = lookup.text(0);
            const std::string storedTranscript = lookup.text(1);
            const std::string manualNotes = lookup.text(2);
            storage.finishSingleRowRead(lookup, "failed meeting recovery lookup");

            const std::string& transcript =
                rawTranscript && !trimmedWhitespace(*rawTranscript).empty() ? *rawTranscript : storedTranscript;
            std::optional<double> duration;
            if (const std::optional<Date> start = parseISO8601(storedStart); endTime && start) {
                duration = std::max(0.0, secondsSince1970(*endTime) - secondsSince1970(*start));
            }
            const std::int64_t words = countWords(transcript) + countWords(manualNotes);

            SQLiteStatement update = SQLiteStatement::prepare(db, kPreserveFailedMeeting);
            update.bindOptionalText(1, endTime ? std::optional<std::string>(iso8601Text(*endTime)) : std::nullopt);
            if (duration) {
                update.bindDouble(2, *duration);
            } else {
                update.bindNull(2);
            }
            update.bindText(3, transcript);
            update.bindText(4, rawValue(MeetingStatus::failed));
            update.bindInt64(5, std::min<std::int64_t>(words, INT32_MAX));
            update.bindInt64(6, id);
            storage.writeStep(update);
            if (sqlite3_changes(db) == 0) {
                throw DictationStoreError::meetingNotFound(id);
            }
            if (micAudioPath || systemAudioPath || savedRecordingPath) {
                SQLiteStatement paths = SQLiteStatement::prepare(db, kPreserveFailedMeetingPaths);
                paths.bindOptionalText(1, micAudioPath);
                paths.bindOptionalText(2, systemAudioPath);
                paths.bindOptionalText(3, savedRecordingPath);
                paths.bindInt64(4, id);
                storage.writeStep(paths);
            }
            SQLiteStatement note = SQLiteStatement::prepare(db, kNoteMeetingWithoutAudio);
            note.bindText(1, failedMeetingWithoutAudioNote);
            note.bindInt64(2, id);
            storage.writeStep(note);
            enqueueRetiredMeetingMedia(retiredMedia, db);
        });
    });
}

std::set<std::string> DictationStore::MediaLifecycleStorage::meetingRecoveryPathsToClear(
    std::int64_t id, const std::optional<std::string>& provisionalSavedRecordingPath, sqlite3* db) const {
    SQLiteStatement select = SQLiteStatement::prepare(db, kRecoveryPaths);
    select.bindInt64(1, id);
    if (readStep(select) != SQLITE_ROW) {
        throw DictationStoreError::meetingNotFound(id);
    }
    const std::optional<std::string> mic = stopcontent::optionalText(select, 0);
    const std::optional<std::string> system = stopcontent::optionalText(select, 1);
    const std::optional<std::string> saved = stopcontent::optionalText(select, 2);
    finishSingleRowRead(select, "meeting recovery media release");
    std::set<std::string> paths;
    for (const std::optional<std::string>& path : {mic, system}) {
        if (path) {
            paths.insert(store_.cleanupReferenceIdentityPath(*path));
        }
    }
    // The saved recording is released only when it is still the provisional copy, compared as stored.
    if (saved && provisionalSavedRecordingPath && *saved == *provisionalSavedRecordingPath) {
        paths.insert(store_.cleanupReferenceIdentityPath(*saved));
    }
    return paths;
}

void DictationStore::clearMeetingRecoveryMediaPaths(std::int64_t id,
                                                    const std::optional<std::string>& provisionalSavedRecordingPath,
                                                    const MeetingMediaDeletionSnapshot& mediaDeletion) {
    const MediaLifecycleStorage storage{*this};
    withDatabase([&](sqlite3* db) {
        storage.withSeamImmediateTransaction(db, [&] {
            const std::set<std::string> toClear =
                storage.meetingRecoveryPathsToClear(id, provisionalSavedRecordingPath, db);
            std::set<std::string> covered;
            for (const std::string& path : mediaDeletion.paths) {
                covered.insert(cleanupReferenceIdentityPath(path));
            }
            if (!std::includes(covered.begin(), covered.end(), toClear.begin(), toClear.end())) {
                throw DictationStoreError::meetingMediaDeletionEvidenceRequired();
            }
            enqueueRetiredMeetingMedia(mediaDeletion, db);
            SQLiteStatement update = SQLiteStatement::prepare(db, kClearRecoveryPaths);
            update.bindOptionalText(1, provisionalSavedRecordingPath);
            update.bindInt64(2, id);
            storage.writeStep(update);
            if (sqlite3_changes(db) == 0) {
                throw DictationStoreError::meetingNotFound(id);
            }
        });
    });
}

}  // namespace tandrel
