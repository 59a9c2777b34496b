#include <gtest/gtest.h>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

class DictationStoreFolders : public ::testing::Test {
protected:
    void SetUp() override {
        store_.prepareForUse();
        store_.withDatabase([](sqlite3* db) {
            DictationStore::execute(db, "INSERT INTO meetings (id, title, start_time, meeting_status) VALUES "
                                        "(1, 'a', 't', 'completed'), (2, 'b', 't', 'recording'), (3, 'c', 't', 'failed')");
        });
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(DictationStoreFolders, CreatesListsAndRenamesFreeTextFolders) {
    const auto first = store_.createFolder("Clients");
    const auto second = store_.createFolder("Clients");
    const auto empty = store_.createFolder("");
    EXPECT_NE(first, second);
    store_.renameFolder(second, "Internal");
    store_.renameFolder(999, "nobody");
    const auto folders = store_.listFolders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].id, first);
    EXPECT_EQ(folders[1].name, "Internal");
    EXPECT_EQ(folders[2].id, empty);
    EXPECT_EQ(folders[2].name, "");
    EXPECT_EQ(folders[0].createdAt.size(), 19u);  // SQLite's "YYYY-MM-DD HH:MM:SS"
}

TEST_F(DictationStoreFolders, MovingAndDeletingKeepTheMeetings) {
    EXPECT_EQ(store_.meetingCounts(), (MeetingCounts{3, {}}));
    const auto folder = store_.createFolder("Team");
    for (std::int64_t id : {1, 2, 3}) {
        store_.moveMeeting(id, folder);
    }
    EXPECT_EQ(store_.meetingCounts(), (MeetingCounts{3, {{folder, 3}}}));

    EXPECT_THROW(store_.moveMeeting(1, folder + 100), LibraryError);  // no such folder: foreign key
    store_.moveMeeting(1, std::nullopt);
    EXPECT_EQ(store_.meetingCounts(), (MeetingCounts{3, {{folder, 2}}}));

    store_.deleteFolder(folder);
    store_.deleteFolder(folder + 100);
    EXPECT_EQ(store_.meetingCounts(), (MeetingCounts{3, {}}));
    EXPECT_TRUE(store_.listFolders().empty());
}

TEST_F(DictationStoreFolders, FailedDeletionUnfilesNothing) {
    const auto folder = store_.createFolder("Team");
    store_.moveMeeting(1, folder);
    store_.withDatabase([](sqlite3* db) {
        DictationStore::execute(db, "CREATE TRIGGER refuse BEFORE DELETE ON meeting_folders BEGIN "
                                    "SELECT RAISE(ABORT, 'refused'); END");
    });
    EXPECT_THROW(store_.deleteFolder(folder), LibraryError);
    EXPECT_EQ(store_.meetingCounts(), (MeetingCounts{3, {{folder, 1}}}));
    EXPECT_EQ(store_.listFolders().size(), 1u);
}

}  // namespace
}  // namespace tandrel
