#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace tandrel::platform {

// Watches folders and files through inotify: entries created, removed or renamed in a folder,
// and any process opening or closing a watched file (a device node included). A thread of the
// watcher calls `onChange` after each batch of events; keep it short and post onward. Watches
// may be added and removed from any thread.
class FileChangeWatcher {
public:
    using WatchID = int;

    // nullptr when the kernel refuses an inotify instance.
    static std::unique_ptr<FileChangeWatcher> start(std::function<void()> onChange);
    ~FileChangeWatcher();  // stops the thread; no call follows
    FileChangeWatcher(const FileChangeWatcher&) = delete;
    FileChangeWatcher& operator=(const FileChangeWatcher&) = delete;

    // A negative id when the path cannot be watched (absent, or not readable).
    WatchID watchFolderEntries(const std::filesystem::path& folder);
    WatchID watchOpenAndClose(const std::filesystem::path& file);
    void remove(WatchID watch);

private:
    struct State;
    explicit FileChangeWatcher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tandrel::platform
