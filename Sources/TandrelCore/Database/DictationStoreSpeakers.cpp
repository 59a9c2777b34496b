#include <limits>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"

namespace tandrel {

namespace {

constexpr std::string_view kUpsertProfile =
    "INSERT INTO speaker_profiles (\n"
    "    id, name, is_owner, embedding, embedding_dim, duration_seconds, update_count, source,\n"
    "    alias_ordinal, updated_at\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, datetime('now'))\n"
    "ON CONFLICT(id) DO UPDATE SET\n"
    "    name = excluded.name,\n"
    "    is_owner = excluded.is_owner,\n"
    "    embedding = excluded.embedding,\n"
    "    embedding_dim = excluded.embedding_dim,\n"
    "    duration_seconds = excluded.duration_seconds,\n"
    "    update_count = excluded.update_count,\n"
    "    source = excluded.source,\n"
    "    alias_ordinal = excluded.alias_ordinal,\n"
    "    updated_at = datetime('now')";

constexpr std::string_view kAliasStateTable = "speaker_profile_alias_state";

constexpr std::string_view kSampleColumns =
    "SELECT profile_id, audio_path, source_meeting_id, start_seconds,\n"
    "       end_seconds, seconds, created_at\n"
    "FROM speaker_samples";

std::int32_t int32Column(const SQLiteStatement& row, int column) {
    return static_cast<std::int32_t>(sqlite3_column_int(row.get(), column));
}

SpeakerProfileRecord makeSpeakerProfileRecord(const SQLiteStatement& row) {
    return {
        row.text(0),
        row.optionalText(1),
        row.int64(2) != 0,
        row.text(3),
        int32Column(row, 4),
        row.real(5),
        int32Column(row, 6),
        row.text(7),
        row.text(8),
        row.text(9),
        row.optionalInt64(10),
    };
}

SpeakerSampleRecord makeSpeakerSampleRecord(const SQLiteStatement& row) {
    return {row.text(0),          row.text(1), row.optionalInt64(2), row.optionalReal(3),
            row.optionalReal(4), row.real(5), row.text(6)};
}

}  // namespace

// Profiles and their alias ordinals.

void DictationStore::upsertSpeakerProfile(const SpeakerProfileRecord& profile) {
    withDatabase([&](sqlite3* db) { withImmediateTransaction(db, [&] { upsertSpeakerProfile(profile, db); }); });
}

void DictationStore::upsertSpeakerProfile(const SpeakerProfileRecord& profile, sqlite3* db) {
    std::optional<std::int64_t> ordinal;
    if (!profile.isOwner) {
        const std::optional<ExistingSpeakerProfileAlias> existing = existingSpeakerProfileAlias(profile.id, db);
        ordinal = existing && existing->aliasOrdinal ? *existing->aliasOrdinal : allocateSpeakerProfileAliasOrdinal(db);
    }
    SQLiteStatement::runWrite(db, kUpsertProfile, [&](SQLiteStatement& upsert) {
        upsert.bindText(1, profile.id);
        upsert.bindOptionalText(2, profile.name);
        upsert.bindInt64(3, profile.isOwner ? 1 : 0);
        upsert.bindText(4, profile.embeddingBase64);
        upsert.bindInt64(5, profile.embeddingDim);
        upsert.bindDouble(6, profile.durationSeconds);
        upsert.bindInt64(7, profile.updateCount);
        upsert.bindText(8, profile.source);
        upsert.bindOptionalInt64(9, ordinal);
    });
}

std::optional<DictationStore::ExistingSpeakerProfileAlias> DictationStore::existingSpeakerProfileAlias(
    std::string_view id, sqlite3* db) {
    SQLiteStatement lookup = SQLiteStatement::prepare(db, "SELECT alias_ordinal FROM speaker_profiles WHERE id = ?");
    lookup.bindText(1, id);
    if (!lookup.nextRow()) {
        return std::nullopt;
    }
    ExistingSpeakerProfileAlias alias{lookup.optionalInt64(0)};
    lookup.requireNoFurtherRow("speaker profile alias lookup");
    return alias;
}

std::int64_t DictationStore::allocateSpeakerProfileAliasOrdinal(sqlite3* db) {
    constexpr std::string_view context = "speaker profile alias allocation";
    SQLiteStatement read =
        SQLiteStatement::prepare(db, "SELECT next_ordinal FROM speaker_profile_alias_state WHERE singleton = 1");
    read.requireRow(context);
    const std::int64_t next = read.int64(0);
    read.requireNoFurtherRow(context);
    if (next < 0 || next == std::numeric_limits<std::int64_t>::max()) {
        throw DictationStoreReadinessError::invalidTable(std::string(kAliasStateTable));
    }
    SQLiteStatement::runWrite(db, "UPDATE speaker_profile_alias_state SET next_ordinal = ? WHERE singleton = 1",
             [&](SQLiteStatement& update) { update.bindInt64(1, next + 1); });
    if (sqlite3_changes(db) != 1) {
        throw DictationStoreReadinessError::invalidTable(std::string(kAliasStateTable));
    }
    return next;
}

std::vector<SpeakerProfileRecord> DictationStore::speakerProfiles() {
    return withDatabase([](sqlite3* db) {
        SQLiteStatement select = SQLiteStatement::prepare(
            db,
            "SELECT id, name, is_owner, embedding, embedding_dim, duration_seconds,\n"
            "       update_count, source, created_at, updated_at, alias_ordinal\n"
            "FROM speaker_profiles\n"
            "ORDER BY updated_at DESC");
        return select.collectRows(makeSpeakerProfileRecord);
    });
}

void DictationStore::renameSpeakerProfile(std::string_view id, const std::optional<std::string>& name,
                                          std::string_view source) {
    withDatabase([&](sqlite3* db) {
        SQLiteStatement::runWrite(db, "UPDATE speaker_profiles SET name = ?, source = ?, updated_at = datetime('now') WHERE id = ?",
                 [&](SQLiteStatement& update) {
                     update.bindOptionalText(1, name);
                     update.bindText(2, source);
                     update.bindText(3, id);
                 });
    });
}

// Meeting speakers and active-speaker events.

void DictationStore::replaceMeetingSpeakers(std::int64_t meetingID, const std::vector<MeetingSpeakerRecord>& speakers) {
    withDatabase([&](sqlite3* db) {
        withPlainTransaction(db, [&] {
            SQLiteStatement::runWrite(db, "DELETE FROM meeting_speakers WHERE meeting_id = ?",
                     [&](SQLiteStatement& remove) { remove.bindInt64(1, meetingID); });
            if (speakers.empty()) {
                return;
            }
            SQLiteStatement insert = SQLiteStatement::prepare(
                db,
                "INSERT INTO meeting_speakers (\n"
                "    meeting_id, cluster_key, display_label, profile_id, similarity, speech_seconds, embedding,\n"
                "    suggested_name, suggestion_source\n"
                ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            for (const MeetingSpeakerRecord& speaker : speakers) {
                insert.resetAndClearBindings();
                insert.bindInt64(1, meetingID);
                insert.bindText(2, speaker.clusterKey);
                insert.bindText(3, speaker.displayLabel);
                insert.bindOptionalText(4, speaker.profileID);
                insert.bindOptionalDouble(5, speaker.similarity);
                insert.bindDouble(6, speaker.speechSeconds);
                insert.bindOptionalText(7, speaker.embeddingBase64);
                insert.bindOptionalText(8, speaker.suggestedName);
                insert.bindOptionalText(9, speaker.suggestionSource);
                insert.stepDone();
            }
        });
    });
}

std::vector<MeetingSpeakerRecord> DictationStore::meetingSpeakers(std::int64_t meetingID) {
    return withDatabase([&](sqlite3* db) {
        SQLiteStatement select = SQLiteStatement::prepare(
            db,
            "SELECT cluster_key, display_label, profile_id, similarity, speech_seconds, embedding,\n"
            "       suggested_name, suggestion_source\n"
            "FROM meeting_speakers\n"
            "WHERE meeting_id = ?\n"
            "ORDER BY cluster_key");
        select.bindInt64(1, meetingID);
        return select.collectRows([meetingID](SQLiteStatement& row) {
            return MeetingSpeakerRecord{meetingID, row.text(0), row.text(1), row.optionalText(2),
                                        row.optionalReal(3), row.real(4), row.optionalText(5),
                                        row.optionalText(6), row.optionalText(7)};
        });
    });
}

void DictationStore::setMeetingSpeakerDisplay(std::int64_t meetingID, std::string_view clusterKey,
                                              std::string_view displayLabel,
                                              const std::optional<std::string>& profileID) {
    withDatabase([&](sqlite3* db) {
        SQLiteStatement::runWrite(db,
                 "UPDATE meeting_speakers\nSET display_label = ?, profile_id = ?\n"
                 "WHERE meeting_id = ? AND cluster_key = ?",
                 [&](SQLiteStatement& update) {
                     update.bindText(1, displayLabel);
                     update.bindOptionalText(2, profileID);
                     update.bindInt64(3, meetingID);
                     update.bindText(4, clusterKey);
                 });
    });
}

void DictationStore::replaceActiveSpeakerEvents(std::int64_t meetingID,
                                                const std::vector<ActiveSpeakerEventRecord>& events) {
    withDatabase([&](sqlite3* db) {
        withPlainTransaction(db, [&] {
            SQLiteStatement::runWrite(db, "DELETE FROM active_speaker_events WHERE meeting_id = ?",
                     [&](SQLiteStatement& remove) { remove.bindInt64(1, meetingID); });
            if (events.empty()) {
                return;
            }
            SQLiteStatement insert = SQLiteStatement::prepare(
                db,
                "INSERT INTO active_speaker_events (meeting_id, event_index, timestamp_seconds, name)\n"
                "VALUES (?, ?, ?, ?)");
            for (const ActiveSpeakerEventRecord& event : events) {
                insert.resetAndClearBindings();
                insert.bindInt64(1, meetingID);
                insert.bindInt64(2, event.eventIndex);
                insert.bindDouble(3, event.timestampSeconds);
                insert.bindText(4, event.name);
                insert.stepDone();
            }
        });
    });
}

std::vector<ActiveSpeakerEventRecord> DictationStore::activeSpeakerEvents(std::int64_t meetingID) {
    return withDatabase([&](sqlite3* db) {
        SQLiteStatement select = SQLiteStatement::prepare(db,
                                                          "SELECT event_index, timestamp_seconds, name\n"
                                                          "FROM active_speaker_events\n"
                                                          "WHERE meeting_id = ?\n"
                                                          "ORDER BY event_index");
        select.bindInt64(1, meetingID);
        return select.collectRows([meetingID](SQLiteStatement& row) {
            return ActiveSpeakerEventRecord{meetingID, int32Column(row, 0), row.real(1), row.text(2)};
        });
    });
}

void DictationStore::rewriteMeetingTranscripts(std::int64_t id, std::string_view rawTranscript,
                                               const std::optional<std::string>& cleanedTranscript) {
    withDatabase([&](sqlite3* db) {
        SQLiteStatement::runWrite(db, "UPDATE meetings SET raw_transcript = ?, cleaned_transcript = ? WHERE id = ?",
                 [&](SQLiteStatement& update) {
                     update.bindText(1, rawTranscript);
                     update.bindOptionalText(2, cleanedTranscript);
                     update.bindInt64(3, id);
                 });
        if (sqlite3_changes(db) == 0) {
            throw DictationStoreError::meetingNotFound(id);
        }
    });
}

// Voice samples and merging.

std::vector<std::string> DictationStore::speakerSampleProfileIDs(sqlite3* db) {
    return SQLiteStatement::prepare(db, "SELECT profile_id FROM speaker_samples").collectRows([](SQLiteStatement& row) {
        return row.text(0);
    });
}

void DictationStore::upsertSpeakerSample(const SpeakerSampleRecord& sample) {
    withDatabase([&](sqlite3* db) {
        SQLiteStatement::runWrite(db,
                 "INSERT INTO speaker_samples (\n"
                 "    profile_id, audio_path, source_meeting_id, start_seconds, end_seconds, seconds\n"
                 ") VALUES (?, ?, ?, ?, ?, ?)\n"
                 "ON CONFLICT(profile_id) DO UPDATE SET\n"
                 "    audio_path = excluded.audio_path,\n"
                 "    source_meeting_id = excluded.source_meeting_id,\n"
                 "    start_seconds = excluded.start_seconds,\n"
                 "    end_seconds = excluded.end_seconds,\n"
                 "    seconds = excluded.seconds",
                 [&](SQLiteStatement& upsert) {
                     upsert.bindText(1, sample.profileID);
                     upsert.bindText(2, sample.audioPath);
                     upsert.bindOptionalInt64(3, sample.sourceMeetingID);
                     upsert.bindOptionalDouble(4, sample.startSeconds);
                     upsert.bindOptionalDouble(5, sample.endSeconds);
                     upsert.bindDouble(6, sample.seconds);
                 });
    });
}

std::optional<SpeakerSampleRecord> DictationStore::speakerSample(std::string_view profileID) {
    return withDatabase([&](sqlite3* db) -> std::optional<SpeakerSampleRecord> {
        SQLiteStatement select = SQLiteStatement::prepare(db, std::string(kSampleColumns) + "\nWHERE profile_id = ?");
        select.bindText(1, profileID);
        if (!select.nextRow()) {
            return std::nullopt;
        }
        return makeSpeakerSampleRecord(select);
    });
}

std::vector<SpeakerSampleRecord> DictationStore::speakerSamples() {
    return withDatabase([](sqlite3* db) {
        SQLiteStatement select = SQLiteStatement::prepare(db, kSampleColumns);
        return select.collectRows(makeSpeakerSampleRecord);
    });
}

void DictationStore::deleteSpeakerSample(std::string_view profileID) {
    withDatabase([&](sqlite3* db) {
        SQLiteStatement::runWrite(db, "DELETE FROM speaker_samples WHERE profile_id = ?",
                 [&](SQLiteStatement& remove) { remove.bindText(1, profileID); });
    });
}

std::vector<SpeakerMeetingAudioLink> DictationStore::speakerMeetingAudioLinks(std::string_view profileID) {
    return withDatabase([&](sqlite3* db) {
        SQLiteStatement select = SQLiteStatement::prepare(
            db,
            "SELECT ms.meeting_id, ms.cluster_key, ms.speech_seconds,\n"
            "       m.mic_audio_path, m.system_audio_path, m.saved_recording_path\n"
            "FROM meeting_speakers ms\n"
            "JOIN meetings m ON m.id = ms.meeting_id\n"
            "WHERE ms.profile_id = ?\n"
            "ORDER BY ms.speech_seconds DESC, ms.meeting_id DESC");
        select.bindText(1, profileID);
        return select.collectRows([](SQLiteStatement& row) {
            return SpeakerMeetingAudioLink{row.int64(0), row.text(1), row.real(2), row.optionalText(3),
                                           row.optionalText(4), row.optionalText(5)};
        });
    });
}

void DictationStore::mergeSpeakerProfiles(std::string_view absorbedID, const SpeakerProfileRecord& survivor) {
    if (absorbedID == survivor.id) {
        throw LibraryError(SQLITE_MISUSE, "A speaker profile cannot be merged into itself.");
    }
    withDatabase([&](sqlite3* db) {
        withImmediateTransaction(db, [&] {
            SQLiteStatement::runWrite(db, "UPDATE meeting_speakers SET profile_id = ? WHERE profile_id = ?",
                     [&](SQLiteStatement& relink) {
                         relink.bindText(1, survivor.id);
                         relink.bindText(2, absorbedID);
                     });
            upsertSpeakerProfile(survivor, db);
            SQLiteStatement::runWrite(db, "DELETE FROM speaker_samples WHERE profile_id = ?",
                     [&](SQLiteStatement& remove) { remove.bindText(1, absorbedID); });
            SQLiteStatement::runWrite(db, "DELETE FROM speaker_profiles WHERE id = ?",
                     [&](SQLiteStatement& remove) { remove.bindText(1, absorbedID); });
        });
    });
}

}  // namespace tandrel
