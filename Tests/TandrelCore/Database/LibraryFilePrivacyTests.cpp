#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::permissionBits;
using testing::TemporaryDirectory;

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
    ~ScopedUmask() { umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

void writeSomething(DictationStore& store) {
    store.withDatabase([](sqlite3* db) { DictationStore::execute(db, "CREATE TABLE IF NOT EXISTS t (x); INSERT INTO t VALUES (1)"); });
}

// SQLite itself would create the library 0644 minus the umask; it gives the -wal and -shm files it
// creates the main file's mode, so a main file made 0600 first keeps all three private.
TEST(LibraryFilePrivacy, ALibraryCreatedByTheStoreIsOwnerOnlyWithItsWalAndShmWhateverTheUmask) {
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(mask);
        TemporaryDirectory directory;
        const ScopedUmask umask(mask);
        const fs::path file = directory / "Velloro/recorder.db";
        DictationStore store(file);
        writeSomething(store);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            ASSERT_TRUE(fs::exists(file.string() + suffix)) << suffix;
            EXPECT_EQ(permissionBits(file.string() + suffix), 0600u) << suffix;
        }
        EXPECT_EQ(permissionBits(directory / "Velloro"), 0700u);
    }
}

TEST(LibraryFilePrivacy, AnExistingLibraryOthersMayReadIsTightenedAndKeepsItsRows) {
    TemporaryDirectory directory;
    const fs::path file = directory / "Velloro/recorder.db";
    {
        DictationStore store(file);
        writeSomething(store);
    }
    fs::permissions(directory / "Velloro", fs::perms(0755));
    fs::permissions(file, fs::perms(0644));
    testing::writeTextFile(file.string() + "-shm", "");  // left behind by an older version
    fs::permissions(file.string() + "-shm", fs::perms(0666));

    DictationStore store(file);
    EXPECT_EQ(store.withDatabase([](sqlite3* db) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &statement, nullptr);
        sqlite3_step(statement);
        const int count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return count;
    }), 1);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_EQ(permissionBits(file.string() + suffix), 0600u) << suffix;
    }
    EXPECT_EQ(permissionBits(directory / "Velloro"), 0700u);
}

TEST(LibraryFilePrivacy, ALibraryThatIsALinkOrAnotherUsersIsRefusedWithWhatToDo) {
    struct Case {
        const char* name;
        void (*arrange)(const fs::path& support, const fs::path& elsewhere);
        const char* said;
    };
    const Case cases[] = {
        {"the support folder is a link",
         [](const fs::path& support, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, support); },
         "is a symbolic link"},
        {"the database is a link",
         [](const fs::path& support, const fs::path& elsewhere) {
             fs::create_directory(support);
             testing::writeTextFile(elsewhere / "other.db", "");
             fs::create_symlink(elsewhere / "other.db", support / "recorder.db");
         },
         "is a symbolic link"},
        {"the wal file is a link",
         [](const fs::path& support, const fs::path& elsewhere) {
             fs::create_directory(support);
             testing::writeTextFile(elsewhere / "other-wal", "");
             fs::create_symlink(elsewhere / "other-wal", support / "recorder.db-wal");
         },
         "is a symbolic link"},
        {"the support folder is another user's",
         [](const fs::path& support, const fs::path&) {
             fs::create_directory(support);
             ASSERT_EQ(chown(support.c_str(), geteuid() + 4242, getegid()), 0);
         },
         "belongs to another user"},
        {"the database is another user's",
         [](const fs::path& support, const fs::path&) {
             fs::create_directory(support);
             testing::writeTextFile(support / "recorder.db", "");
             ASSERT_EQ(chown((support / "recorder.db").c_str(), geteuid() + 4242, getegid()), 0);
         },
         "belongs to another user"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        TemporaryDirectory directory;
        fs::create_directory(directory / "elsewhere");
        fs::permissions(directory / "elsewhere", fs::perms(0755));
        entry.arrange(directory / "Velloro", directory / "elsewhere");
        if (::testing::Test::HasFatalFailure()) {
            continue;  // chown needs privileges this run may lack
        }
        DictationStore store(directory / "Velloro/recorder.db");
        try {
            writeSomething(store);
            ADD_FAILURE() << "opened";
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
            EXPECT_NE(error.description().find(entry.said), std::string::npos) << error.description();
            EXPECT_NE(error.description().find(directory.path().string()), std::string::npos) << error.description();
        }
        EXPECT_EQ(permissionBits(directory / "elsewhere"), 0755u);
        EXPECT_FALSE(fs::exists(directory / "elsewhere/recorder.db"));
    }
}

}  // namespace
}  // namespace tandrel
