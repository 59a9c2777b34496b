// The running app with its library folder on a small file system of its own that fills up: a write
// that cannot be made is answered as a failure, every acknowledged write is kept and the library
// stays valid. (What the app answers once space returns is printed: the library stays unavailable
// until the recovery window's Retry.)
#include <gtest/gtest.h>

#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "Faults/RunningApp.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::faults {
namespace {

namespace fs = std::filesystem;

struct DiskLibraryState {
    std::string integrity;
    std::string title;
};

DiskLibraryState readDiskLibrary(const fs::path& file, std::int64_t meetingID) {
    DiskLibraryState state;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const auto first = [&](const std::string& query) {
            std::string value;
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
            sqlite3_finalize(statement);
            return value;
        };
        state.integrity = first("PRAGMA integrity_check");
        state.title = first("SELECT title FROM meetings WHERE id = " + std::to_string(meetingID));
    }
    sqlite3_close(db);
    return state;
}

// Fills the file system holding `folder` until it reports no space left.
void fillUp(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
}

TEST(DiskFaultTest, AFullLibraryFolderFailsWritesOpenlyAndKeepsEveryAcknowledgedOne) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        TANDREL_MISSING_SERVICE("needs the test X server and the private keyring of run-with-gnome-keyring");
    }
    // Mounts of this process's own, gone with it, so a failed run leaves none behind.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        TANDREL_MISSING_SERVICE(std::string("needs a mount namespace of its own: ") + std::strerror(errno));
    }
    const testing::TemporaryDirectory folder;
    const fs::path data = folder / "data";
    fs::create_directories(data);
    ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=16m,mode=0700"), 0) << std::strerror(errno);
    RunningApp app(folder.path(), testing::freeLoopbackPort(), "disk-fault-token-0123456789abcdefghijklmnopqrs");
    std::int64_t meetingID = 0;
    {
        DictationStore writer(app.libraryFile());
        writer.prepareForUse();
        const Date start = dateFromSecondsSince1970(1767261600);
        meetingID = writer.insertMeeting({"Disk fault", std::nullopt, start, start + std::chrono::duration<double>(60),
                                          "", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt},
                                         MeetingSource::meeting, {});
    }
    ASSERT_EQ(app.start(), LibraryStartup::opened) << app.standardError();
    const auto rename = [&](const std::string& title) {
        return app.exchange("PATCH", "/v1/meetings/" + std::to_string(meetingID) + "?title=" + title).status;
    };
    ASSERT_EQ(rename("before-full"), 200);
    std::string lastAcknowledged = "before-full";
    std::vector<std::string> attempted;
    std::map<int, int> statusCounts;
    const auto attempt = [&](const std::string& phase, int count) {
        for (int index = 0; index < count; ++index) {
            const std::string title = phase + "-" + std::to_string(index) + std::string(2000, 'x');
            const int status = rename(title);
            ++statusCounts[status];
            attempted.push_back(title);
            if (status == 200) {
                lastAcknowledged = title;
                attempted.clear();
            }
        }
    };

    fillUp(data);
    attempt("full", 50);
    const DiskLibraryState during = readDiskLibrary(app.libraryFile(), meetingID);
    fs::remove(data / "filler");

    for (const auto& [status, count] : statusCounts) {
        EXPECT_TRUE(status == 200 || status >= 500) << count << " writes answered " << status;
    }
    EXPECT_EQ(statusCounts[0], 0) << "writes whose connection closed without an answer";
    EXPECT_GT(statusCounts[503] + statusCounts[500], 0) << "no write failed on a full file system";
    EXPECT_EQ(during.integrity, "ok");
    const bool kept = during.title == lastAcknowledged ||
                      std::find(attempted.begin(), attempted.end(), during.title) != attempted.end();
    EXPECT_TRUE(kept) << "the library holds " << during.title.substr(0, 20) << ", last acknowledged "
                      << lastAcknowledged.substr(0, 20);
    const int afterwards = rename("after-space-returned");
    const DiskLibraryState after = readDiskLibrary(app.libraryFile(), meetingID);
    EXPECT_EQ(after.integrity, "ok");
    std::printf("fault case: disk full writes=%d acknowledged=%d failed=%d answer_after_space_returned=%d\n", 50,
                statusCounts[200], 50 - statusCounts[200], afterwards);
    std::printf("fault case: disk full runs=1 survived=%d lost=%d\n", kept && during.integrity == "ok" ? 1 : 0, kept ? 0 : 1);
    app.killOutright();
    ::umount2(data.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace tandrel::faults
