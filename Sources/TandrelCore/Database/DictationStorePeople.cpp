#include <algorithm>
#include <set>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

constexpr std::string_view kPeopleAggregate =
    "SELECT p.id, p.name, p.is_owner, p.alias_ordinal,\n"
    "       COUNT(DISTINCT ms.meeting_id),\n"
    "       COALESCE(SUM(ms.speech_seconds), 0),\n"
    "       MAX(m.start_time)\n"
    "FROM speaker_profiles AS p\n"
    "LEFT JOIN meeting_speakers AS ms ON ms.profile_id = p.id\n"
    "LEFT JOIN meetings AS m ON m.id = ms.meeting_id\n"
    "GROUP BY p.id, p.name, p.is_owner, p.alias_ordinal\n"
    "HAVING p.is_owner != 0\n"
    "    OR p.name IS NOT NULL\n"
    "    OR (COUNT(DISTINCT ms.meeting_id) >= 1\n"
    "        AND COALESCE(SUM(ms.speech_seconds), 0) >= ?)\n"
    "ORDER BY p.is_owner DESC,\n"
    "         CASE WHEN MAX(m.start_time) IS NULL THEN 1 ELSE 0 END,\n"
    "         MAX(m.start_time) DESC,\n"
    "         COALESCE(p.name, '') COLLATE NOCASE,\n"
    "         p.id";

constexpr std::string_view kPeopleMeetings =
    "SELECT p.id, m.id, m.title, m.start_time,\n"
    "       COALESCE(m.duration_seconds, 0),\n"
    "       COALESCE(NULLIF(TRIM(m.selected_template_name), ''), 'Auto'),\n"
    "       m.source,\n"
    "       CASE WHEN NULLIF(TRIM(m.saved_recording_path), '') IS NULL THEN 0 ELSE 1 END,\n"
    "       SUM(ms.speech_seconds)\n"
    "FROM speaker_profiles AS p\n"
    "JOIN meeting_speakers AS ms ON ms.profile_id = p.id\n"
    "JOIN meetings AS m ON m.id = ms.meeting_id\n"
    "WHERE p.is_owner != 0\n"
    "    OR p.name IS NOT NULL\n"
    "    OR (SELECT COALESCE(SUM(ms2.speech_seconds), 0)\n"
    "        FROM meeting_speakers AS ms2\n"
    "        WHERE ms2.profile_id = p.id) >= ?\n"
    "GROUP BY p.id, m.id, m.title, m.start_time, m.duration_seconds,\n"
    "         m.selected_template_name, m.source, m.saved_recording_path\n"
    "ORDER BY p.id, m.start_time DESC, m.id DESC";

// The meeting ids go in as one JSON array bound to a single parameter, so that any number of
// meetings fits one statement: one placeholder per id would fail to prepare beyond SQLite's limit on
// host parameters (32766), which the people view's meetings alone can exceed.
constexpr std::string_view kDisplaySummariesOfMeetings =
    "SELECT meeting_id, cluster_key, display_label, suggested_name, suggestion_source\n"
    "FROM meeting_speakers\n"
    "WHERE meeting_id IN (SELECT value FROM json_each(?))\n"
    "ORDER BY meeting_id, cluster_key";

struct PersonRow {
    std::string id;
    std::optional<std::string> name;  // trimmed; absent when nothing remains
    bool isOwner;
    std::optional<std::int64_t> aliasOrdinal;
    std::int64_t meetingCount;
    double speechSeconds;
    std::optional<std::string> lastSeenAt;
};

std::optional<std::string> trimmedName(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    std::string trimmed = trimmedWhitespace(*name);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
}

std::vector<PersonRow> visiblePeople(sqlite3* db) {
    SQLiteStatement aggregate = SQLiteStatement::prepare(db, kPeopleAggregate);
    aggregate.bindDouble(1, DictationStore::peopleVisibilityFloorSeconds);
    std::vector<PersonRow> rows;
    while (aggregate.nextRow()) {
        PersonRow row{aggregate.text(0),         trimmedName(aggregate.optionalText(1)),
                      aggregate.int64(2) != 0,   aggregate.optionalInt64(3),
                      aggregate.int64(4),        aggregate.real(5),
                      aggregate.optionalText(6)};
        if (!row.isOwner && !row.aliasOrdinal) {
            throw DictationStore::invalidRequiredTextColumn();
        }
        // The statement lets a name of only white space through; the trimmed name decides.
        if (row.isOwner || row.name ||
            (row.meetingCount >= 1 && row.speechSeconds >= DictationStore::peopleVisibilityFloorSeconds)) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::map<std::string, std::vector<SpeakerPersonMeetingSummary>> peopleMeetings(sqlite3* db) {
    SQLiteStatement select = SQLiteStatement::prepare(db, kPeopleMeetings);
    select.bindDouble(1, DictationStore::peopleVisibilityFloorSeconds);
    std::map<std::string, std::vector<SpeakerPersonMeetingSummary>> meetings;
    while (select.nextRow()) {
        const std::optional<MeetingSource> source = fromRawValue<MeetingSource>(select.text(6));
        if (!source) {
            throw DictationStore::invalidRequiredTextColumn();
        }
        meetings[select.text(0)].push_back({select.int64(1), select.text(2), select.text(3), select.real(4),
                                            select.text(5), *source, select.int64(7) != 0, select.real(8)});
    }
    return meetings;
}

std::string jsonArrayOfIDs(const std::vector<std::int64_t>& ids) {
    std::string array = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            array += ',';
        }
        array += std::to_string(ids[i]);
    }
    return array + "]";
}

MeetingSpeakerDisplaySummary makeDisplaySummary(const SQLiteStatement& row, int firstColumn) {
    return {row.text(firstColumn), row.text(firstColumn + 1), row.optionalText(firstColumn + 2),
            row.optionalText(firstColumn + 3)};
}

}  // namespace

std::vector<SpeakerProfileSummary> DictationStore::speakerProfileSummaries() {
    return withDatabase([](sqlite3* db) {
        SQLiteStatement select = SQLiteStatement::prepare(
            db,
            "SELECT id, name, is_owner, duration_seconds, update_count, source, updated_at,\n"
            "       alias_ordinal\n"
            "FROM speaker_profiles\n"
            "ORDER BY is_owner DESC, updated_at DESC, id");
        return select.collectRows([](SQLiteStatement& row) {
            return SpeakerProfileSummary{row.text(0), row.optionalText(1), row.int64(2) != 0, row.real(3),
                                         static_cast<std::int32_t>(sqlite3_column_int(row.get(), 4)), row.text(5),
                                         row.text(6), row.optionalInt64(7)};
        });
    });
}

std::vector<SpeakerPersonSummary> DictationStore::speakerPeople() {
    return withDatabase([](sqlite3* db) { return withDeferredTransaction(db, [&] { return speakerPeople(db); }); });
}

std::vector<SpeakerPersonSummary> DictationStore::speakerPeople(sqlite3* db) {
    std::vector<PersonRow> rows = visiblePeople(db);
    std::map<std::string, std::vector<SpeakerPersonMeetingSummary>> meetings = peopleMeetings(db);
    const std::vector<std::string> sampleIDs = speakerSampleProfileIDs(db);
    const std::set<std::string> withSample(sampleIDs.begin(), sampleIDs.end());

    std::vector<SpeakerPersonSummary> people;
    people.reserve(rows.size());
    for (PersonRow& row : rows) {
        std::optional<std::string> placeholder;
        if (!row.isOwner && !row.name) {
            placeholder = "Speaker " + std::to_string(*row.aliasOrdinal + 1);
        }
        const bool hasName = row.name.has_value() && !row.isOwner;
        const bool hasSample = withSample.contains(row.id);
        auto personMeetings = meetings.find(row.id);
        people.push_back({row.id, std::move(row.name), row.isOwner, hasName, std::move(placeholder), row.meetingCount,
                          row.speechSeconds, std::move(row.lastSeenAt), hasSample,
                          personMeetings == meetings.end() ? std::vector<SpeakerPersonMeetingSummary>{}
                                                           : std::move(personMeetings->second)});
    }
    return people;
}

std::vector<MeetingSpeakerDisplaySummary> DictationStore::meetingSpeakerDisplaySummaries(std::int64_t meetingID) {
    return withDatabase([&](sqlite3* db) {
        SQLiteStatement select = SQLiteStatement::prepare(
            db,
            "SELECT cluster_key, display_label, suggested_name, suggestion_source\n"
            "FROM meeting_speakers\n"
            "WHERE meeting_id = ?\n"
            "ORDER BY cluster_key");
        select.bindInt64(1, meetingID);
        return select.collectRows([](SQLiteStatement& row) { return makeDisplaySummary(row, 0); });
    });
}

std::map<std::int64_t, std::vector<MeetingSpeakerDisplaySummary>> DictationStore::meetingSpeakerDisplaySummaries(
    const std::vector<std::int64_t>& meetingIDs) {
    std::vector<std::int64_t> distinct = meetingIDs;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.empty()) {
        return {};
    }
    return withDatabase([&](sqlite3* db) { return meetingSpeakerDisplaySummaries(distinct, db); });
}

std::map<std::int64_t, std::vector<MeetingSpeakerDisplaySummary>> DictationStore::meetingSpeakerDisplaySummaries(
    const std::vector<std::int64_t>& meetingIDs, sqlite3* db) {
    std::map<std::int64_t, std::vector<MeetingSpeakerDisplaySummary>> summaries;
    if (meetingIDs.empty()) {
        return summaries;
    }
    SQLiteStatement select = SQLiteStatement::prepare(db, kDisplaySummariesOfMeetings);
    select.bindText(1, jsonArrayOfIDs(meetingIDs));
    while (select.nextRow()) {
        summaries[select.int64(0)].push_back(makeDisplaySummary(select, 1));
    }
    return summaries;
}

void DictationStore::setMeetingSpeakerDisplayLabel(std::int64_t meetingID, std::string_view clusterKey,
                                                   std::string_view displayLabel) {
    withDatabase([&](sqlite3* db) {
        SQLiteStatement::runWrite(db, "UPDATE meeting_speakers SET display_label = ?\nWHERE meeting_id = ? AND cluster_key = ?",
                                  [&](SQLiteStatement& update) {
                                      update.bindText(1, displayLabel);
                                      update.bindInt64(2, meetingID);
                                      update.bindText(3, clusterKey);
                                  });
    });
}

void DictationStore::deleteSpeakerProfile(std::string_view id) {
    withDatabase([&](sqlite3* db) {
        withImmediateTransaction(db, [&] {
            for (const char* sql : {"UPDATE meeting_speakers SET embedding = NULL WHERE profile_id = ?",
                                    "DELETE FROM speaker_samples WHERE profile_id = ?",
                                    "DELETE FROM speaker_profiles WHERE id = ?"}) {
                SQLiteStatement::runWrite(db, sql, [&](SQLiteStatement& statement) { statement.bindText(1, id); });
            }
        });
    });
}

void DictationStore::deleteAllSpeakerProfiles() {
    withDatabase([](sqlite3* db) {
        withImmediateTransaction(db, [&] {
            for (const char* sql : {"UPDATE meeting_speakers SET embedding = NULL, profile_id = NULL",
                                    "DELETE FROM speaker_samples", "DELETE FROM speaker_profiles"}) {
                SQLiteStatement::runWrite(db, sql, [](SQLiteStatement&) {});
            }
        });
    });
}

}  // namespace tandrel
