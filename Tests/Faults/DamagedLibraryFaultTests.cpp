// The running app over a library it must not use: each is refused (the app stays up in its
// recovery window and can be quit), and nothing of what is there is overwritten.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

std::string bytesOf(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// What is at the library's path, to compare before and after: the kind, a link's target and
// the bytes of the file it reaches.
std::string stateAt(const fs::path& library) {
    const fs::file_status status = fs::symlink_status(library);
    if (fs::is_symlink(status)) {
        return "link to " + fs::read_symlink(library).string() + ": " + bytesOf(library);
    }
    if (fs::is_directory(status)) {
        return "directory";
    }
    return "file: " + bytesOf(library);
}

// A library with a meeting in it, closed again (the last close folds its write-ahead log in).
void writeValidLibrary(const fs::path& file) {
    DictationStore writer(file);
    writer.prepareForUse();
    const Date start = dateFromSecondsSince1970(1767261600);
    writer.insertMeeting({"Damaged library", std::nullopt, start, start + std::chrono::duration<double>(60),
                          std::string(20000, 't'), "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt},
                         MeetingSource::meeting, {});
}

void setUserVersion(const fs::path& file, int version) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(version)).c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

TEST(DamagedLibraryFaultTest, EachDamagedLibraryIsRefusedLeftAsItIsAndTheAppCanBeQuit) {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        TANDREL_MISSING_SERVICE("needs the test X server and the private keyring of run-with-gnome-keyring");
    }
    struct Case {
        std::string name;
        std::function<void(const fs::path& library, const fs::path& folder)> damage;
    };
    const std::vector<Case> cases{
        {"a truncated file",
         [](const fs::path& library, const fs::path&) {
             writeValidLibrary(library);
             fs::resize_file(library, fs::file_size(library) / 2 + 100);
         }},
        {"a flipped page",
         [](const fs::path& library, const fs::path&) {
             writeValidLibrary(library);
             std::string bytes = bytesOf(library);
             const std::size_t pageSize = 4096;
             for (std::size_t offset = pageSize + 8; offset < bytes.size() && offset < pageSize * 3; offset += 7) {
                 bytes[offset] = static_cast<char>(~bytes[offset]);
             }
             writeBytes(library, bytes);
         }},
        {"a file from a newer schema",
         [](const fs::path& library, const fs::path&) {
             writeValidLibrary(library);
             setUserVersion(library, 9999);
         }},
        {"a directory in its place", [](const fs::path& library, const fs::path&) { fs::create_directory(library); }},
        {"a symbolic link to another user's file",
         [](const fs::path& library, const fs::path& folder) {
             const fs::path elsewhere = folder / "other-users.db";
             writeValidLibrary(elsewhere);
             ASSERT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
             fs::create_symlink(elsewhere, library);
         }},
    };
    int refused = 0;
    int lost = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TemporaryDirectory folder;
        RunningApp app(folder.path(), testing::freeLoopbackPort(), "damaged-library-token-0123456789abcdefghijklmno");
        c.damage(app.libraryFile(), folder.path());
        const std::string before = stateAt(app.libraryFile());
        const LibraryStartup startup = app.start();
        EXPECT_EQ(startup, LibraryStartup::refused) << app.standardError();
        const std::optional<int> status = app.quit();
        ASSERT_TRUE(status) << "the app did not quit; standard error:\n" << app.standardError();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << app.standardError();
        const bool unchanged = stateAt(app.libraryFile()) == before;
        EXPECT_TRUE(unchanged) << "the library was changed";
        refused += startup == LibraryStartup::refused ? 1 : 0;
        lost += unchanged ? 0 : 1;
    }
    std::printf("fault case: damaged library runs=%zu survived=%d lost=%d\n", cases.size(), refused, lost);
}

}  // namespace
}  // namespace tandrel::faults
