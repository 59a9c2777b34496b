// The inotify watcher of folder entries and of files being opened and closed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Platform/Files/FileChangeWatcher.hpp"
#include "ScratchFolder.hpp"

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScratchFolder;

std::set<std::string> threadsOfThisProcess() {
    std::set<std::string> threads;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        threads.insert(entry.path().filename().string());
    }
    return threads;
}

// The value of one line ("voluntary_ctxt_switches:", "State:") of a thread's status.
std::string threadStatus(const std::string& thread, const std::string& key) {
    std::ifstream status("/proc/self/task/" + thread + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key)) {
            const auto value = line.find_first_not_of(" \t", key.size());
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

long timesAsleep(const std::string& thread) { return std::stol(threadStatus(thread, "voluntary_ctxt_switches:")); }
bool isAsleep(const std::string& thread) { return threadStatus(thread, "State:").starts_with("S"); }

class WatchedCalls {
public:
    void called() {
        std::lock_guard guard(lock_);
        ++count_;
        signal_.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock guard(lock_);
        return signal_.wait_for(guard, 5s, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard guard(lock_);
        return count_;
    }

private:
    std::mutex lock_;
    std::condition_variable signal_;
    int count_ = 0;
};

// Removing a watch makes the kernel send IN_IGNORED; a watcher that took it for a change made
// its user look again, re-add the watch and so spin for ever.
TEST(FileChangeWatcher, ARemovedWatchWakesNobodyWhileACreatedEntryAndAnOpenedFileDo) {
    ScratchFolder folder;
    std::ofstream(folder / "node") << "";
    WatchedCalls calls;
    const std::set<std::string> before = threadsOfThisProcess();
    const auto watcher = FileChangeWatcher::start([&] { calls.called(); });
    ASSERT_NE(watcher, nullptr);
    std::string thread;
    for (const auto& candidate : threadsOfThisProcess()) {
        if (!before.contains(candidate)) {
            thread = candidate;
        }
    }
    ASSERT_FALSE(thread.empty());

    const auto entries = watcher->watchFolderEntries(folder.path());
    const auto node = watcher->watchOpenAndClose(folder / "node");
    ASSERT_GE(entries, 0);
    ASSERT_GE(node, 0);
    while (!isAsleep(thread)) {
        std::this_thread::yield();
    }
    const long asleepBefore = timesAsleep(thread);
    watcher->remove(node);
    // It woke for the removal and went back to its wait.
    while (timesAsleep(thread) <= asleepBefore || !isAsleep(thread)) {
        std::this_thread::yield();
    }
    EXPECT_EQ(calls.count(), 0);

    std::ofstream(folder / "camera") << "";
    EXPECT_TRUE(calls.waitFor(1));
    const int afterCreate = calls.count();
    const auto camera = watcher->watchOpenAndClose(folder / "camera");
    ASSERT_GE(camera, 0);
    std::ifstream(folder / "camera").close();
    EXPECT_TRUE(calls.waitFor(afterCreate + 1));
}

}  // namespace
}  // namespace tandrel::platform
