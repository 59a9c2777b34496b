#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ProgramFixture.hpp"
#include "TandrelCLI/Support/TestLibrary.hpp"

namespace tandrel::testing {
namespace {

namespace fs = std::filesystem;

// How many POSIX locks /proc/locks lists for this process on `file`.
int locksOfThisProcessOn(const fs::path& file) {
    struct stat found {};
    if (::stat(file.c_str(), &found) != 0) {
        return 0;
    }
    const std::string inodeSuffix = ":" + std::to_string(found.st_ino);
    std::ifstream table("/proc/locks");
    int count = 0;
    for (std::string line; std::getline(table, line);) {
        // "1: POSIX  ADVISORY  READ 4242 08:01:1234 128 128"
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, device;
        fields >> number >> kind >> mode >> access >> pid >> device;
        if (kind == "POSIX" && pid == std::to_string(::getpid()) && device.ends_with(inodeSuffix)) {
            ++count;
        }
    }
    return count;
}

// This process stands in for the application, with its two connections to the library (its
// store and the local API's); tandrel-cli opens and closes the same library beside them.
class SharedLibraryProgram : public ProgramTest {};

TEST_F(SharedLibraryProgram, TheCLIOpeningAndClosingTheLibraryLeavesTheAppsLogLocksAndWritesInPlace) {
    TestLibrary app(databaseFile());
    const std::int64_t id = app.addMeeting({.title = "Weekly sync"});
    DictationStore api(databaseFile());
    ASSERT_TRUE(api.meeting(id).has_value());
    const fs::path log = databaseFile().string() + "-wal";
    const fs::path index = databaseFile().string() + "-shm";
    ASSERT_TRUE(fs::exists(log));
    EXPECT_GT(locksOfThisProcessOn(index), 0) << "the second connection's preparation dropped the first one's locks";
    EXPECT_GT(locksOfThisProcessOn(databaseFile()), 0);

    envelope(library({"meetings", "list"}));
    EXPECT_TRUE(fs::exists(log)) << "the CLI took itself for the last connection and removed the log";
    EXPECT_GT(locksOfThisProcessOn(index), 0);

    api.updateMeetingTitle(id, "Renamed by the API");
    EXPECT_EQ(envelope(library({"meetings", "get", std::to_string(id)}))["data"]["title"], "Renamed by the API");

    envelope(library({"meetings", "update-notes", std::to_string(id), "--stdin"}, "## Notes from the CLI\n"));
    EXPECT_EQ(api.meeting(id)->formattedNotes, "## Notes from the CLI\n");
    EXPECT_EQ(app.store().meeting(id)->formattedNotes, "## Notes from the CLI\n");
    EXPECT_TRUE(fs::exists(log));
    EXPECT_GT(locksOfThisProcessOn(index), 0);
}

}  // namespace
}  // namespace tandrel::testing
