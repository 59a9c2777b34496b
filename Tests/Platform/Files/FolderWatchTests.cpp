// The inotify watch over a root, its folders and the folders added later.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "Platform/Files/FolderWatch.hpp"
#include "ScratchFolder.hpp"

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ChangeCounter {
public:
    void changed()
    {
        std::lock_guard guard(lock_);
        ++count_;
        signal_.notify_all();
    }
    // Waits until at least one change arrived after the last wait.
    bool waitForChange()
    {
        std::unique_lock guard(lock_);
        const bool arrived = signal_.wait_for(guard, 5s, [&] { return count_ > seen_; });
        seen_ = count_;
        return arrived;
    }
    // Lets the trailing events of the last step arrive (one write may come in two batches).
    void settle()
    {
        std::this_thread::sleep_for(100ms);
        std::lock_guard guard(lock_);
        seen_ = count_;
    }
    // No change within a short while.
    bool staysQuiet()
    {
        std::unique_lock guard(lock_);
        return !signal_.wait_for(guard, 200ms, [&] { return count_ > seen_; });
    }

private:
    std::mutex lock_;
    std::condition_variable signal_;
    int count_ = 0;
    int seen_ = 0;
};

TEST(FolderWatch, ReportsFilesWrittenRemovedAndRestrictedInABookAndInABookAddedLater)
{
    testing::ScratchFolder scratch;
    const fs::path root = scratch.path() / "contacts";
    fs::create_directories(root / "personal");
    ChangeCounter changes;
    FolderWatch watch({root, scratch.path() / "missing"}, [&] { changes.changed(); });

    std::ofstream(root / "personal" / "anna.vcf") << "BEGIN:VCARD\r\nEND:VCARD\r\n";
    EXPECT_TRUE(changes.waitForChange()) << "a card written";
    fs::permissions(root / "personal" / "anna.vcf", fs::perms::none);
    EXPECT_TRUE(changes.waitForChange()) << "a card made unreadable";
    fs::remove(root / "personal" / "anna.vcf");
    EXPECT_TRUE(changes.waitForChange()) << "a card removed";

    fs::create_directories(root / "work");
    EXPECT_TRUE(changes.waitForChange()) << "a book added";
    std::ofstream(root / "work" / "ben.vcf") << "BEGIN:VCARD\r\nEND:VCARD\r\n";
    EXPECT_TRUE(changes.waitForChange()) << "a card in the new book";

    changes.settle();
    fs::create_directories(scratch.path() / "elsewhere");
    std::ofstream(scratch.path() / "elsewhere" / "x.vcf") << "x";
    EXPECT_TRUE(changes.staysQuiet()) << "folders outside the roots are not watched";
}

}  // namespace
}  // namespace tandrel::platform
