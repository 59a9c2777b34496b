#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Database/SQLiteText.hpp"

namespace tandrel {

namespace {

constexpr std::string_view kDictationColumns =
    "SELECT d.id, d.timestamp, d.duration_seconds, d.raw_text, d.app_context, d.word_count, d.source,\n"
    "t.id, t.final_status, t.final_message, t.trace_json, t.created_at";
constexpr std::string_view kDictationJoin =
    "\nFROM dictations d\nLEFT JOIN computer_use_traces t ON t.dictation_id = d.id\n";

DictationRecord makeDictationRecord(const SQLiteStatement& row) {
    std::optional<ComputerUseTraceRecord> trace;
    if (!row.isNull(7)) {
        std::vector<ComputerUseTraceEvent> events;
        try {
            events = traceEventsFromStoredJSON(row.text(10));
        } catch (const nlohmann::json::exception&) {
            throw DictationStore::invalidRequiredTextColumn();
        }
        trace = ComputerUseTraceRecord{row.int64(7), row.int64(0), row.text(8), row.text(9), std::move(events),
                                       row.text(11)};
    }
    return DictationRecord{row.int64(0),
                           row.text(1),
                           row.isNull(2) ? 0.0 : row.real(2),
                           row.text(3),
                           row.text(4),
                           static_cast<std::int32_t>(sqlite3_column_int(row.get(), 5)),
                           row.text(6),
                           std::move(trace)};
}

std::vector<DictationRecord> allDictationRecords(SQLiteStatement& statement) {
    return statement.collectRows(makeDictationRecord);
}

// The start of the local day that contains `date`, in the process's time zone.
std::time_t startOfLocalDay(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::time_t addingLocalDays(std::time_t dayStart, int days) {
    std::tm local{};
    localtime_r(&dayStart, &local);
    local.tm_mday += days;
    local.tm_isdst = -1;
    return startOfLocalDay(std::mktime(&local));
}

std::time_t toTime(Date date) { return static_cast<std::time_t>(std::floor(secondsSince1970(date))); }

std::pair<std::int64_t, std::int64_t> dictationStreaks(sqlite3* db, Date now) {
    SQLiteStatement statement =
        SQLiteStatement::prepare(db, "SELECT DISTINCT date(timestamp) AS used_day FROM dictations ORDER BY used_day ASC");
    std::vector<Date> days;
    while (statement.nextRow()) {
        if (const auto day = parseISO8601(statement.text(0) + "T00:00:00Z")) {
            days.push_back(*day);
        }
    }
    return DictationStore::computeStreak(days, now);
}

}  // namespace

std::int64_t DictationStore::insertDictation(std::string_view text, double durationSeconds,
                                             std::string_view appContext, std::string_view source, Date startedAt,
                                             Date endedAt) {
    return withDatabase([&](sqlite3* db) {
        SQLiteStatement insert = SQLiteStatement::prepare(
            db,
            "INSERT INTO dictations\n(timestamp, duration_seconds, raw_text, app_context, word_count, source, "
            "started_at, ended_at)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        const std::string ended = iso8601Text(endedAt);
        insert.bindText(1, ended);
        insert.bindDouble(2, durationSeconds);
        insert.bindText(3, text);
        insert.bindText(4, appContext);
        insert.bindClampedInt32(5, countWords(text));
        insert.bindText(6, source);
        insert.bindText(7, iso8601Text(startedAt));
        insert.bindText(8, ended);
        insert.stepDone();
        return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
    });
}

void DictationStore::insertComputerUseTrace(std::int64_t dictationID, std::string_view finalStatus,
                                            std::string_view finalMessage,
                                            const std::vector<ComputerUseTraceEvent>& events) {
    const std::string traceJSON = storedTraceJSON(events);
    withDatabase([&](sqlite3* db) {
        SQLiteStatement insert = SQLiteStatement::prepare(
            db,
            "INSERT OR REPLACE INTO computer_use_traces\n(dictation_id, final_status, final_message, trace_json)\n"
            "VALUES (?, ?, ?, ?)");
        insert.bindInt64(1, dictationID);
        insert.bindText(2, finalStatus);
        insert.bindText(3, finalMessage);
        insert.bindText(4, traceJSON);
        insert.stepDone();
    });
}

std::vector<DictationRecord> DictationStore::recentDictations(std::int64_t limit, std::int64_t offset,
                                                              const std::optional<std::string>& fromDate,
                                                              const std::optional<std::string>& toDate) {
    return withDatabase([&](sqlite3* db) { return recentDictations(limit, offset, fromDate, toDate, db); });
}

std::vector<DictationRecord> DictationStore::recentDictations(std::int64_t limit, std::int64_t offset,
                                                              const std::optional<std::string>& fromDate,
                                                              const std::optional<std::string>& toDate, sqlite3* db) {
    std::vector<std::string> conditions;
    if (fromDate) {
        conditions.emplace_back("d.timestamp >= ?");
    }
    if (toDate) {
        conditions.emplace_back("d.timestamp <= ?");
    }
    std::string sql = std::string(kDictationColumns) + std::string(kDictationJoin);
    if (!conditions.empty()) {
        sql += "WHERE " + conditions[0] + (conditions.size() > 1 ? " AND " + conditions[1] : "");
    }
    sql += "\nORDER BY d.id DESC\nLIMIT ? OFFSET ?";
    SQLiteStatement statement = SQLiteStatement::prepare(db, sql);
    int index = 1;
    for (const auto* bound : {&fromDate, &toDate}) {
        if (*bound) {
            statement.bindText(index++, **bound);
        }
    }
    statement.bindClampedInt32(index++, limit);
    statement.bindClampedInt32(index, offset);
    return allDictationRecords(statement);
}

std::optional<DictationRecord> DictationStore::dictation(std::int64_t id) {
    return withDatabase([&](sqlite3* db) -> std::optional<DictationRecord> {
        SQLiteStatement statement = SQLiteStatement::prepare(
            db, std::string(kDictationColumns) + std::string(kDictationJoin) + "WHERE d.id = ?\nLIMIT 1");
        statement.bindInt64(1, id);
        if (!statement.nextRow()) {
            return std::nullopt;
        }
        DictationRecord record = makeDictationRecord(statement);
        statement.requireNoFurtherRow("dictation by id");
        return record;
    });
}

std::int64_t DictationStore::dictationCount() {
    return withDatabase([](sqlite3* db) {
        SQLiteStatement statement = SQLiteStatement::prepare(db, "SELECT COUNT(*) FROM dictations");
        statement.requireRow("dictation count");
        const std::int64_t count = sqlite3_column_int(statement.get(), 0);
        statement.requireNoFurtherRow("dictation count");
        return count;
    });
}

std::vector<DictationRecord> DictationStore::searchDictations(std::string_view query, std::int64_t limit) {
    return withDatabase([&](sqlite3* db) { return searchDictations(query, limit, db); });
}

std::vector<DictationRecord> DictationStore::searchDictations(std::string_view query, std::int64_t limit,
                                                              sqlite3* db) {
    SQLiteStatement statement = SQLiteStatement::prepare(
        db, std::string(kDictationColumns) + std::string(kDictationJoin) +
                "WHERE d.raw_text LIKE ? ESCAPE '\\' OR d.app_context LIKE ? ESCAPE '\\' OR t.final_message LIKE ? "
                "ESCAPE '\\' OR t.trace_json LIKE ? ESCAPE '\\'\nORDER BY d.id DESC\nLIMIT ?");
    const std::string pattern = likeContainsPattern(query);
    for (int index = 1; index <= 4; ++index) {
        statement.bindText(index, pattern);
    }
    statement.bindClampedInt32(5, limit);
    return allDictationRecords(statement);
}

void DictationStore::deleteDictation(std::int64_t id) {
    withDatabase([&](sqlite3* db) {
        SQLiteStatement statement = SQLiteStatement::prepare(db, "DELETE FROM dictations WHERE id = ?");
        statement.bindInt64(1, id);
        statement.stepDone();
        if (sqlite3_changes(db) == 0) {
            throw DictationStoreError::dictationNotFound(id);
        }
    });
}

void DictationStore::clearDictations() {
    withDatabase([](sqlite3* db) { execute(db, "DELETE FROM dictations"); });
}

DictationStats DictationStore::dictationStats() {
    return withDatabase([&](sqlite3* db) { return dictationStats(db); });
}

DictationStats DictationStore::dictationStats(sqlite3* db) const {
    SQLiteStatement statement = SQLiteStatement::prepare(db,
                                                         "SELECT\n"
                                                         "    COUNT(*) AS total_sessions,\n"
                                                         "    COALESCE(SUM(word_count), 0) AS total_words,\n"
                                                         "    COALESCE(SUM(duration_seconds), 0) AS total_duration_seconds\n"
                                                         "FROM dictations");
    statement.requireRow("dictation stats");
    const std::int64_t sessions = sqlite3_column_int(statement.get(), 0);
    const std::int64_t words = sqlite3_column_int(statement.get(), 1);
    const double duration = statement.real(2);
    statement.requireNoFurtherRow("dictation stats");
    const auto [current, longest] = dictationStreaks(db, currentDate());
    return DictationStats{
        words,
        sessions,
        sessions < 1 ? 0.0 : static_cast<double>(words) / static_cast<double>(sessions),
        duration <= 0 ? 0.0 : static_cast<double>(words) / (duration / 60.0),
        current,
        longest,
    };
}

std::pair<std::int64_t, std::int64_t> DictationStore::computeStreak(const std::vector<Date>& days, Date now) {
    std::vector<std::time_t> localDays;
    for (Date day : days) {
        localDays.push_back(startOfLocalDay(toTime(day)));
    }
    if (localDays.empty()) {
        return {0, 0};
    }
    std::sort(localDays.begin(), localDays.end());
    std::int64_t run = 1;
    std::int64_t longest = 1;
    for (std::size_t i = 1; i < localDays.size(); ++i) {
        if (addingLocalDays(localDays[i - 1], 1) == localDays[i]) {
            ++run;
        } else if (localDays[i] != localDays[i - 1]) {
            longest = std::max(longest, run);
            run = 1;
        }
    }
    longest = std::max(longest, run);

    const std::time_t today = startOfLocalDay(toTime(now));
    const std::time_t yesterday = addingLocalDays(today, -1);
    std::time_t cursor;
    if (localDays.back() == today) {
        cursor = today;
    } else if (localDays.back() == yesterday) {
        cursor = yesterday;
    } else {
        return {0, longest};
    }
    const std::set<std::time_t> daySet(localDays.begin(), localDays.end());
    std::int64_t current = 0;
    while (daySet.count(cursor) != 0) {
        ++current;
        cursor = addingLocalDays(cursor, -1);
    }
    return {current, longest};
}

}  // namespace tandrel
