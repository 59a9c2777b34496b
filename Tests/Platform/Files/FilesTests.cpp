#include "Platform/Files/Files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <algorithm>
#include <vector>

#include "Files/ScratchFolder.hpp"
#include "Platform/Files/UntrustedEntryError.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;
using testing::modeOf;
using testing::readText;
using testing::ScratchFolder;
using testing::writeText;

template <typename Body>
int errorNumberThrownBy(Body&& body) {
    try {
        body();
    } catch (const SystemError& error) {
        return error.errorNumber();
    }
    return 0;
}

// A handler that does nothing, installed without SA_RESTART, so that a signal cuts a blocking
// read or write short (or fails it with EINTR) as a real signal in the programs would.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

std::string patternOfSize(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<char>(index * 7 + index / 251);
    }
    return bytes;
}

// Through a one-page pipe drained slowly by a peer that keeps signalling the writer, single
// writes come back short or interrupted; the loop still delivers every byte in order.
TEST(Files, TheRunningExecutableIsThisTestProgram) {
    const auto executable = Files::runningExecutable();
    ASSERT_TRUE(executable);
    EXPECT_TRUE(executable->is_absolute());
    EXPECT_EQ(executable->filename(), ::testing::internal::GetArgvs().at(0).substr(::testing::internal::GetArgvs().at(0).rfind('/') + 1));
}

TEST(Files, WriteAndReadLoopsCarryEveryByteThroughASmallInterruptedPipe) {
    const InterruptingSignal signal;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    fcntl(writeEnd.get(), F_SETPIPE_SZ, 4096);
    const std::string sent = patternOfSize(1 << 20);

    const pthread_t writer = pthread_self();
    std::atomic<bool> writing = true;
    std::string received;
    std::thread reader([&] {
        char buffer[1000];
        while (const std::size_t count = Files::readSome(readEnd.get(), buffer, sizeof buffer)) {
            received.append(buffer, count);
            if (writing) {
                pthread_kill(writer, SIGUSR1);
            }
        }
    });
    EXPECT_NO_THROW(Files::writeEverything(writeEnd.get(), sent));
    writing = false;
    writeEnd.reset();
    reader.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST(Files, ReadToEndStopsOnceMoreThanTheLimitIsInHand) {
    ScratchFolder folder;
    writeText(folder / "data", patternOfSize(200000));
    const FileDescriptor whole = Files::open(folder / "data", O_RDONLY);
    EXPECT_EQ(Files::readToEnd(whole.get()), patternOfSize(200000));

    const FileDescriptor limited = Files::open(folder / "data", O_RDONLY);
    const std::string head = Files::readToEnd(limited.get(), 1000);
    EXPECT_GT(head.size(), 1000u);
    EXPECT_LT(head.size(), 200000u);  // it did not read on to the end
}

TEST(Files, PositionedWritesAndReadsLeaveTheOffsetAlone) {
    ScratchFolder folder;
    writeText(folder / "file", "0123456789");
    const FileDescriptor descriptor = Files::open(folder / "file", O_RDWR);
    Files::writeEverythingAt(descriptor.get(), "ab", 3);
    Files::writeEverything(descriptor.get(), "X");
    EXPECT_EQ(readText(folder / "file"), "X12ab56789");

    char buffer[4] = {};
    EXPECT_EQ(Files::readSomeAt(descriptor.get(), buffer, sizeof buffer, 8), 2u);  // short at the end
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(Files::readSome(descriptor.get(), buffer, 1), 1u);
    EXPECT_EQ(buffer[0], '1');  // the offset stayed after the "X"
}

TEST(Files, RenameNoReplaceRefusesAnOccupiedDestinationAndLeavesBothAlone) {
    ScratchFolder folder;
    writeText(folder / "new", "new");
    writeText(folder / "old", "old");
    EXPECT_EQ(errorNumberThrownBy([&] { Files::renameNoReplace(folder / "new", folder / "old"); }), EEXIST);
    EXPECT_EQ(readText(folder / "new"), "new");
    EXPECT_EQ(readText(folder / "old"), "old");

    fs::create_symlink(folder / "nowhere", folder / "dangling");  // a dangling link occupies its name too
    EXPECT_EQ(errorNumberThrownBy([&] { Files::renameNoReplace(folder / "new", folder / "dangling"); }), EEXIST);

    Files::renameNoReplace(folder / "new", folder / "moved");
    EXPECT_FALSE(fs::exists(folder / "new"));
    EXPECT_EQ(readText(folder / "moved"), "new");
}

TEST(Files, OwnedOpenRefusesEverythingButARegularFileOfTheOwner) {
    ScratchFolder folder;
    writeText(folder / "target", "keep");
    fs::create_symlink(folder / "target", folder / "link");
    fs::create_directory(folder / "folder");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        fs::path path;
        int flags;
        uid_t owner;
        int expectedError;
    };
    const Case cases[] = {
        {"a link, even when creating", folder / "link", O_WRONLY | O_CREAT | O_TRUNC, geteuid(), ELOOP},
        {"a folder", folder / "folder", O_RDONLY, geteuid(), EINVAL},
        {"a fifo", folder / "fifo", O_RDONLY | O_NONBLOCK, geteuid(), EINVAL},
        {"another user's file", folder / "target", O_RDONLY, geteuid() + 1, EPERM},
        {"an absent file", folder / "absent", O_RDONLY, geteuid(), ENOENT},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(errorNumberThrownBy([&] { Files::openOwned(entry.path, entry.flags, entry.owner); }), entry.expectedError);
    }
    EXPECT_EQ(readText(folder / "target"), "keep");
    try {
        Files::openOwned(folder / "target", O_RDONLY, geteuid() + 1);
        ADD_FAILURE();
    } catch (const UntrustedEntryError& error) {
        EXPECT_EQ(error.reason(), UntrustedEntryError::Reason::foreignOwner);
        EXPECT_NE(std::string(error.what()).find((folder / "target").string()), std::string::npos);
    }
}

TEST(Files, OwnedOpenCreatesAtTheGivenModeWhateverTheUmask) {
    ScratchFolder folder;
    const testing::ScopedUmask permissive(0);
    const FileDescriptor created = Files::openOwned(folder / "private", O_WRONLY | O_CREAT | O_EXCL);
    EXPECT_EQ(modeOf(folder / "private"), 0600u);
    EXPECT_EQ(fcntl(created.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(Files, SyncFolderRefusesALinkToAFolder) {
    ScratchFolder folder;
    fs::create_directory(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "link");
    EXPECT_NO_THROW(Files::syncFolder(folder / "real"));
    EXPECT_EQ(errorNumberThrownBy([&] { Files::syncFolder(folder / "link"); }), ENOTDIR);  // O_DIRECTORY meets the link
}

TEST(Files, StepsRelativeToAnOpenFolderFollowItWhenItIsRenamed) {
    ScratchFolder folder;
    fs::create_directory(folder / "a");
    writeText(folder / "a" / "file", "content");
    const FileDescriptor opened = Files::open(folder / "a", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    fs::rename(folder / "a", folder / "b");
    fs::create_directory(folder / "a");
    writeText(folder / "a" / "file", "impostor");

    ASSERT_TRUE(Files::linkStatusAt(opened.get(), "file").has_value());
    EXPECT_EQ(Files::linkStatusAt(opened.get(), "file")->st_ino, Files::linkStatus(folder / "b" / "file")->st_ino);
    EXPECT_FALSE(Files::linkStatusAt(opened.get(), "missing").has_value());
    writeText(folder / "b" / ".hidden", "");
    for (int listing = 0; listing < 2; ++listing) {  // The second lists from the start again.
        std::vector<std::string> names = Files::entryNamesAt(opened.get());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".hidden", "file"})) << "listing " << listing;
    }
    fs::remove(folder / "b" / ".hidden");
    EXPECT_FALSE(Files::openIfPresentAt(opened.get(), "missing", O_RDONLY).valid());
    fs::create_symlink(folder / "b" / "file", folder / "b" / "link");
    EXPECT_EQ(errorNumberThrownBy([&] { Files::openIfPresentAt(opened.get(), "link", O_RDONLY | O_NOFOLLOW); }), ELOOP);
    Files::removeAt(opened.get(), "file");
    EXPECT_FALSE(fs::exists(folder / "b" / "file"));
    EXPECT_EQ(readText(folder / "a" / "file"), "impostor");
    EXPECT_EQ(errorNumberThrownBy([&] { Files::removeAt(opened.get(), "file"); }), ENOENT);
}

TEST(Files, PathStepsReportAnOccupiedOrMissingNameWithoutThrowing) {
    ScratchFolder folder;
    EXPECT_TRUE(Files::makeFolder(folder / "made", 0700));
    EXPECT_FALSE(Files::makeFolder(folder / "made", 0700)) << "an existing entry answers false";
    EXPECT_EQ(errorNumberThrownBy([&] { Files::makeFolder(folder / "no" / "parent", 0700); }), ENOENT);
    EXPECT_FALSE(Files::linkStatus(folder / "missing").has_value());
    fs::create_symlink(folder / "made", folder / "link");
    EXPECT_TRUE(S_ISLNK(Files::linkStatus(folder / "link")->st_mode)) << "the link itself, not its target";
    Files::changeMode(folder / "made", 0750);
    EXPECT_EQ(modeOf(folder / "made"), 0750u);
    EXPECT_EQ(errorNumberThrownBy([&] { Files::remove(folder / "missing"); }), ENOENT);
}

TEST(Files, MoveReplacingReplacesTheTargetWithinAndAcrossFileSystems) {
    testing::ScratchFolder scratch;
    std::vector<std::filesystem::path> sources{scratch / "same-fs.bin"};
    // /dev/shm is a separate file system on most Linux machines: the move then copies.
    std::string pattern = "/dev/shm/files-test-XXXXXX";
    const bool haveShm = std::filesystem::is_directory("/dev/shm") && ::mkdtemp(pattern.data()) != nullptr;
    if (haveShm) {
        sources.push_back(std::filesystem::path(pattern) / "other-fs.bin");
    }
    for (const auto& source : sources) {
        testing::writeText(source, "new weights");
        testing::writeText(scratch / "model.bin", "old");
        Files::moveReplacing(source, scratch / "model.bin");
        EXPECT_EQ(testing::readText(scratch / "model.bin"), "new weights") << source;
        EXPECT_FALSE(std::filesystem::exists(source)) << source;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), std::filesystem::directory_iterator()), 1);
    if (haveShm) {
        std::filesystem::remove_all(pattern);
    }
    EXPECT_THROW(Files::moveReplacing(scratch / "absent", scratch / "model.bin"), SystemError);
    EXPECT_EQ(testing::readText(scratch / "model.bin"), "new weights");
}

}  // namespace
}  // namespace tandrel::platform
