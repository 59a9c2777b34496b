#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"

namespace tandrel {

void DictationStore::withPlainTransaction(sqlite3* db, const std::function<void()>& body) {
    execute(db, "BEGIN TRANSACTION");
    try {
        body();
        execute(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::int64_t DictationStore::createFolder(std::string_view name) {
    return withDatabase([&](sqlite3* db) {
        SQLiteStatement insert = SQLiteStatement::prepare(db, "INSERT INTO meeting_folders (name) VALUES (?)");
        insert.bindText(1, name);
        insert.stepDone();
        return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
    });
}

void DictationStore::renameFolder(std::int64_t id, std::string_view name) {
    withDatabase([&](sqlite3* db) {
        SQLiteStatement update = SQLiteStatement::prepare(db, "UPDATE meeting_folders SET name = ? WHERE id = ?");
        update.bindText(1, name);
        update.bindInt64(2, id);
        update.stepDone();
    });
}

void DictationStore::deleteFolder(std::int64_t id) {
    withDatabase([&](sqlite3* db) {
        // Meetings are unfiled first: their folder reference has no delete action.
        withPlainTransaction(db, [&] {
            SQLiteStatement unfile = SQLiteStatement::prepare(db, "UPDATE meetings SET folder_id = NULL WHERE folder_id = ?");
            unfile.bindInt64(1, id);
            unfile.stepDone();
            SQLiteStatement remove = SQLiteStatement::prepare(db, "DELETE FROM meeting_folders WHERE id = ?");
            remove.bindInt64(1, id);
            remove.stepDone();
        });
    });
}

std::vector<MeetingFolder> DictationStore::listFolders() {
    return withDatabase([](sqlite3* db) { return listFolders(db); });
}

std::vector<MeetingFolder> DictationStore::listFolders(sqlite3* db) {
    SQLiteStatement statement =
        SQLiteStatement::prepare(db, "SELECT id, name, created_at FROM meeting_folders ORDER BY id ASC");
    return statement.collectRows(
        [](SQLiteStatement& row) { return MeetingFolder{row.int64(0), row.text(1), row.text(2)}; });
}

void DictationStore::moveMeeting(std::int64_t id, std::optional<std::int64_t> folderID) {
    withDatabase([&](sqlite3* db) {
        SQLiteStatement update = SQLiteStatement::prepare(db, "UPDATE meetings SET folder_id = ? WHERE id = ?");
        if (folderID) {
            update.bindInt64(1, *folderID);
        } else {
            update.bindNull(1);
        }
        update.bindInt64(2, id);
        update.stepDone();
    });
}

MeetingCounts DictationStore::meetingCounts() {
    return withDatabase([](sqlite3* db) { return meetingCounts(db); });
}

MeetingCounts DictationStore::meetingCounts(sqlite3* db) {
    MeetingCounts counts{0, {}};
    {
        SQLiteStatement total = SQLiteStatement::prepare(db, "SELECT COUNT(*) FROM meetings");
        total.requireRow("meeting count");
        counts.total = sqlite3_column_int(total.get(), 0);
        total.requireNoFurtherRow("meeting count");
    }
    SQLiteStatement byFolder = SQLiteStatement::prepare(
        db, "SELECT folder_id, COUNT(*) FROM meetings WHERE folder_id IS NOT NULL GROUP BY folder_id");
    while (byFolder.nextRow()) {
        counts.byFolder[byFolder.int64(0)] = sqlite3_column_int(byFolder.get(), 1);
    }
    return counts;
}

}  // namespace tandrel
