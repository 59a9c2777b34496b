#include "Platform/Files/FileChangeWatcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <atomic>
#include <thread>

namespace tandrel::platform {

namespace {

constexpr std::uint32_t kFolderEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kOpenAndCloseEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;

}  // namespace

struct FileChangeWatcher::State {
    ~State() {
        ending.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
        if (thread.joinable()) {
            thread.join();
        }
        ::close(inotify);
        ::close(wake);
    }

    // The watcher's thread: waits for events or the stop wake-up; one call per batch.
    void run() {
        std::array<char, 16 * 1024> buffer{};
        while (!ending.load()) {
            std::array<pollfd, 2> waits{pollfd{inotify, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
            if (::poll(waits.data(), waits.size(), -1) < 0) {
                continue;  // interrupted
            }
            if (ending.load() || (waits[0].revents & POLLIN) == 0) {
                continue;
            }
            const ssize_t length = ::read(inotify, buffer.data(), buffer.size());
            if (length > 0 && !ending.load() && reportsChange(buffer.data(), static_cast<std::size_t>(length))) {
                onChange();
            }
        }
    }

    // Whether a batch holds an event that was asked for. The kernel also sends IN_IGNORED when a
    // watch goes (removed, or its file deleted) and IN_UNMOUNT; neither is a change, and
    // answering them with a look that re-adds the watches would never end. A queue overflow
    // lost events, so it counts as a change.
    static bool reportsChange(const char* events, std::size_t length) {
        constexpr std::uint32_t asked = kFolderEntryEvents | kOpenAndCloseEvents | IN_Q_OVERFLOW;
        for (std::size_t offset = 0; offset + sizeof(inotify_event) <= length;) {
            inotify_event event{};
            std::memcpy(&event, events + offset, sizeof event);
            if ((event.mask & asked) != 0) {
                return true;
            }
            offset += sizeof(inotify_event) + event.len;
        }
        return false;
    }

    int inotify = -1;
    int wake = -1;
    std::function<void()> onChange;
    std::atomic<bool> ending{false};
    std::thread thread;
};

FileChangeWatcher::FileChangeWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

FileChangeWatcher::~FileChangeWatcher() = default;

std::unique_ptr<FileChangeWatcher> FileChangeWatcher::start(std::function<void()> onChange) {
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0) {
        return nullptr;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(inotify);
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->inotify = inotify;
    state->wake = wake;
    state->onChange = std::move(onChange);
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<FileChangeWatcher>(new FileChangeWatcher(std::move(state)));
}

FileChangeWatcher::WatchID FileChangeWatcher::watchFolderEntries(const std::filesystem::path& folder) {
    return ::inotify_add_watch(state_->inotify, folder.c_str(),
                               kFolderEntryEvents | IN_ONLYDIR);
}

FileChangeWatcher::WatchID FileChangeWatcher::watchOpenAndClose(const std::filesystem::path& file) {
    return ::inotify_add_watch(state_->inotify, file.c_str(), kOpenAndCloseEvents);
}

void FileChangeWatcher::remove(WatchID watch) {
    if (watch >= 0) {
        ::inotify_rm_watch(state_->inotify, watch);
    }
}

}  // namespace tandrel::platform
