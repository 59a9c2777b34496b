#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <climits>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

template <typename Body>
LibraryError libraryErrorOf(Body&& body) {
    try {
        body();
    } catch (const LibraryError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a library error";
    return LibraryError(0, "");
}

TEST(DictationStoreConnection, ReadWriteStoreCreatesItsPrivateDirectoryOnFirstUseInWALMode) {
    TemporaryDirectory directory;
    const fs::path file = directory / "Velloro/nested/recorder.db";
    DictationStore store(file);
    EXPECT_FALSE(fs::exists(directory / "Velloro"));
    EXPECT_FALSE(store.databaseExists());

    const std::string mode = store.withDatabase([](sqlite3* db) {
        SQLiteStatement statement = SQLiteStatement::prepare(db, "PRAGMA journal_mode");
        statement.requireRow("journal mode");
        return statement.text(0);
    });
    EXPECT_EQ(mode, "wal");
    EXPECT_TRUE(store.databaseExists());
    for (const fs::path& created : {directory / "Velloro", directory / "Velloro/nested"}) {
        struct stat status {};
        ASSERT_EQ(stat(created.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << created;
    }
    EXPECT_EQ(store.withDatabase([](sqlite3* db) { return sqlite3_db_readonly(db, "main"); }), 0);
}

TEST(DictationStoreConnection, ReadOnlyStoreOnMissingFileFailsWithCantOpenAndCreatesNothing) {
    TemporaryDirectory directory;
    DictationStore store(directory / "missing/recorder.db", DictationStoreAccessMode::readOnlyMeetingLibraryImport);
    const LibraryError error = libraryErrorOf([&] { store.withDatabase([](sqlite3*) { return 0; }); });
    EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
    EXPECT_EQ(error.description(), "unable to open database file");
    EXPECT_EQ(error.domain(), "TandrelDB");
    EXPECT_FALSE(fs::exists(directory / "missing"));
}

TEST(DictationStoreConnection, ReadOnlyStoreRefusesALinkedFileButFollowsALinkedParent) {
    TemporaryDirectory directory;
    fs::create_directory(directory / "real");
    { DictationStore(directory / "real/recorder.db").withDatabase([](sqlite3* db) { DictationStore::execute(db, "CREATE TABLE t (x)"); }); }
    fs::create_symlink(directory / "real/recorder.db", directory / "real/link.db");
    fs::create_directory_symlink(directory / "real", directory / "linked-parent");

    DictationStore linkedFile(directory / "real/link.db", DictationStoreAccessMode::readOnlyMeetingLibraryImport);
    EXPECT_EQ(libraryErrorOf([&] { linkedFile.withDatabase([](sqlite3*) { return 0; }); }).code(), SQLITE_CANTOPEN);

    DictationStore linkedParent(directory / "linked-parent/recorder.db",
                                DictationStoreAccessMode::readOnlyMeetingLibraryImport);
    EXPECT_EQ(linkedParent.withDatabase([](sqlite3* db) { return testing::queryInt(db, "SELECT count(*) FROM t"); }), 0);
}

TEST(DictationStoreConnection, ReadOnlyConnectionRefusesWritesAndHasNoMediaPathFunction) {
    TemporaryDirectory directory;
    { DictationStore(directory / "recorder.db").withDatabase([](sqlite3* db) { DictationStore::execute(db, "CREATE TABLE t (x)"); }); }
    DictationStore store(directory / "recorder.db", DictationStoreAccessMode::readOnlyMeetingLibraryImport);
    EXPECT_EQ(libraryErrorOf([&] { store.withDatabase([](sqlite3* db) { DictationStore::execute(db, "INSERT INTO t VALUES (1)"); }); }).code(),
              SQLITE_READONLY);
    EXPECT_EQ(libraryErrorOf([&] { store.withDatabase([](sqlite3* db) { DictationStore::execute(db, "SELECT tandrel_media_path_key('/a')"); }); })
                  .description(),
              "no such function: tandrel_media_path_key");
}

TEST(DictationStoreConnection, FailedBodyKeepsTheConnectionAndRollsBackItsTransaction) {
    TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    sqlite3* first = store.withDatabase([](sqlite3* db) {
        DictationStore::execute(db, "CREATE TABLE t (x)");
        return db;
    });

    EXPECT_THROW(store.withDatabase([](sqlite3*) -> int { throw std::runtime_error("outside"); }), std::runtime_error);
    EXPECT_EQ(store.withDatabase([](sqlite3* db) { return db; }), first);

    try {
        store.withDatabase([](sqlite3* db) {
            DictationStore::execute(db, "BEGIN IMMEDIATE TRANSACTION");
            DictationStore::execute(db, "INSERT INTO t VALUES (1)");
            throw std::runtime_error("inside");
        });
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "inside");
    }
    store.withDatabase([&](sqlite3* db) {
        EXPECT_EQ(db, first);
        EXPECT_NE(sqlite3_get_autocommit(db), 0);
        EXPECT_EQ(testing::queryInt(db, "SELECT count(*) FROM t"), 0);
    });
}

TEST(DictationStoreConnection, DatabasePathIsKeptExactlyAsPassed) {
    DictationStore store(fs::path("relative/./dir/../recorder.db"));
    EXPECT_EQ(store.databasePath(), fs::path("relative/./dir/../recorder.db"));
    EXPECT_EQ(store.resolvedDatabaseURL(), store.databasePath());
}

TEST(DictationStoreStatements, BindsTextUpToTheSignedIntLimitOnly) {
    // Anonymous pages that are never touched: a large text without committing memory.
    const std::size_t limit = static_cast<std::size_t>(INT_MAX);
    void* pages = mmap(nullptr, limit + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::string_view tooLong(static_cast<const char*>(pages), limit + 1);

    TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    store.withDatabase([&](sqlite3* db) {
        SQLiteStatement statement = SQLiteStatement::prepare(db, "SELECT ?");
        const LibraryError over = libraryErrorOf([&] { DictationStore::bindText(tooLong, 1, statement.get()); });
        EXPECT_EQ(over.code(), SQLITE_TOOBIG);
        EXPECT_EQ(over.description(), "SQLite text binding exceeds the supported byte length.");
        // At the limit the text reaches SQLite, whose own length limit then refuses it.
        const LibraryError atLimit =
            libraryErrorOf([&] { DictationStore::bindText(tooLong.substr(0, limit), 1, statement.get()); });
        EXPECT_EQ(atLimit.description(), "SQLite text binding failed with code 18.");
    });
    munmap(pages, limit + 1);
}

TEST(DictationStoreStatements, RequiredTextColumnRefusesNonTextAndRepairsDamagedUTF8) {
    TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    store.withDatabase([](sqlite3* db) {
        SQLiteStatement statement =
            SQLiteStatement::prepare(db, "SELECT NULL, 42, x'00ff', '', 'caf\xC3\xA9', CAST(x'c328' AS TEXT)");
        statement.requireRow("columns");
        for (int column : {0, 1, 2}) {
            const LibraryError error = libraryErrorOf([&] { DictationStore::stringColumn(statement.get(), column); });
            EXPECT_EQ(error.code(), SQLITE_CORRUPT) << column;
            EXPECT_EQ(error.description(), "A required SQLite text value is invalid.");
        }
        EXPECT_EQ(DictationStore::stringColumn(statement.get(), 3), "");
        EXPECT_EQ(DictationStore::stringColumn(statement.get(), 4), "caf\xC3\xA9");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(DictationStore::stringColumn(statement.get(), 5), "\xEF\xBF\xBD(");
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("[tandrel-store] library_text_value_damaged column=5"),
                  std::string::npos);
    });
}

TEST(DictationStoreStatements, TextThatIsNotUTF8IsNeverBound) {
    TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    store.withDatabase([](sqlite3* db) {
        SQLiteStatement statement = SQLiteStatement::prepare(db, "SELECT ?");
        for (const std::string_view text : {std::string_view("R\xE9union"), std::string_view("\xC3"),
                                            std::string_view("\xED\xA0\x80"), std::string_view("\xFF")}) {
            try {
                DictationStore::bindText(text, 1, statement.get());
                ADD_FAILURE() << "bound " << text;
            } catch (const DictationStoreError& error) {
                EXPECT_EQ(error, DictationStoreError::invalidText());
            }
        }
        statement.requireRow("unbound");
        EXPECT_TRUE(statement.isNull(0));
    });
}

TEST(DictationStoreStatements, ReadShapeAndStepErrorsCarryTheirExactTexts) {
    TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    store.withDatabase([](sqlite3* db) {
        SQLiteStatement none = SQLiteStatement::prepare(db, "SELECT 1 WHERE 0");
        EXPECT_EQ(libraryErrorOf([&] { none.requireRow("meeting count"); }).description(),
                  "Unexpected SQLite result for meeting count: missing row.");
        SQLiteStatement two = SQLiteStatement::prepare(db, "SELECT 1 UNION ALL SELECT 2");
        two.requireRow("meeting by id");
        const LibraryError multiple = libraryErrorOf([&] { two.requireNoFurtherRow("meeting by id"); });
        EXPECT_EQ(multiple.code(), SQLITE_CORRUPT);
        EXPECT_EQ(multiple.description(), "Unexpected SQLite result for meeting by id: multiple rows.");

        EXPECT_EQ(DictationStore::stepError(SQLITE_BUSY, db).description(), sqlite3_errstr(SQLITE_BUSY));
        EXPECT_EQ(DictationStore::stepError(SQLITE_BUSY, db).code(), SQLITE_BUSY);
    });
}

}  // namespace
}  // namespace tandrel
