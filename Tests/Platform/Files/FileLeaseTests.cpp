#include "Platform/Files/FileLease.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Files/ScratchFolder.hpp"
#include "Platform/Files/Files.hpp"

namespace tandrel::platform {
namespace {

FileDescriptor openLockFile(const std::filesystem::path& file) { return Files::open(file, O_RDWR | O_CREAT); }

// The lock belongs to the open file description: a second open of the same file, in the same
// process, cannot take it until the first lease goes, moved or not.
TEST(FileLease, ASecondDescriptorOfTheFileCannotTakeAHeldLease) {
    testing::ScratchFolder folder;
    const auto file = folder / "lock";
    std::optional<FileLease> held = FileLease::tryAcquire(openLockFile(file));
    ASSERT_TRUE(held);
    EXPECT_FALSE(FileLease::tryAcquire(openLockFile(file)));

    FileLease moved = std::move(*held);
    held.reset();
    EXPECT_FALSE(FileLease::tryAcquire(openLockFile(file))) << "the moved-from lease must not unlock";

    moved = FileLease::acquire(openLockFile(folder / "other"));  // assigning away releases the first lock
    EXPECT_TRUE(FileLease::tryAcquire(openLockFile(file)));
}

TEST(FileLease, AWaitingAcquireGetsTheLeaseWhenTheHolderLetsGo) {
    testing::ScratchFolder folder;
    const auto file = folder / "lock";
    std::optional<FileLease> held = FileLease::acquire(openLockFile(file));
    std::atomic<bool> acquired = false;
    std::thread waiter([&] {
        const FileLease lease = FileLease::acquire(openLockFile(file));
        acquired = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired);
    held.reset();
    waiter.join();
    EXPECT_TRUE(acquired);
}

// The operating system drops the lock of a process that ends, however it ends.
TEST(FileLease, ALeaseOfAKilledProcessIsFreeAgain) {
    testing::ScratchFolder folder;
    const auto file = folder / "lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const auto lease = FileLease::tryAcquire(openLockFile(file));
        const char byte = lease ? '1' : '0';
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    EXPECT_FALSE(FileLease::tryAcquire(openLockFile(file)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(FileLease::tryAcquire(openLockFile(file)));
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
}  // namespace tandrel::platform
