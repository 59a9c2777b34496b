#include "Platform/Files/FolderWatch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <system_error>
#include <thread>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t fileEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

struct FolderWatch::State {
    int inotify = -1;
    int stopEvent = -1;
    std::function<void()> onChange;
    std::map<int, fs::path> watched;  // watch descriptor to folder; only the thread touches it after start
    std::map<int, bool> isRoot;
    std::thread thread;

    ~State()
    {
        if (inotify >= 0) {
            close(inotify);
        }
        if (stopEvent >= 0) {
            close(stopEvent);
        }
    }

    void watch(const fs::path& folder, bool root)
    {
        const int descriptor = inotify_add_watch(inotify, folder.c_str(), fileEvents | IN_ONLYDIR);
        if (descriptor < 0) {
            return;  // a folder that vanished or cannot be read is simply not watched
        }
        watched[descriptor] = folder;
        isRoot[descriptor] = root;
        if (root) {
            std::error_code error;
            for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
                std::error_code typeError;
                if (entry->is_directory(typeError)) {
                    watch(entry->path(), false);
                }
            }
        }
    }

    void run()
    {
        alignas(inotify_event) char buffer[16 * 1024];
        pollfd descriptors[2] = {{inotify, POLLIN, 0}, {stopEvent, POLLIN, 0}};
        for (;;) {
            if (poll(descriptors, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if ((descriptors[1].revents & POLLIN) != 0) {
                return;
            }
            const ssize_t length = read(inotify, buffer, sizeof buffer);
            if (length <= 0) {
                if (length < 0 && (errno == EINTR || errno == EAGAIN)) {
                    continue;
                }
                return;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto folder = watched.find(event->wd);
                if ((event->mask & IN_ISDIR) != 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
                    folder != watched.end() && isRoot[event->wd] && event->len > 0) {
                    watch(folder->second / event->name, false);
                }
                if ((event->mask & IN_IGNORED) != 0) {
                    watched.erase(event->wd);
                    isRoot.erase(event->wd);
                }
            }
            onChange();
        }
    }
};

FolderWatch::FolderWatch(std::vector<fs::path> roots, std::function<void()> onChange) : state_(std::make_unique<State>())
{
    state_->onChange = std::move(onChange);
    state_->inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (state_->inotify < 0) {
        SystemError::throwLast("Could not watch the folders");
    }
    state_->stopEvent = eventfd(0, EFD_CLOEXEC);
    if (state_->stopEvent < 0) {
        SystemError::throwLast("Could not watch the folders");
    }
    for (const fs::path& root : roots) {
        state_->watch(root, true);
    }
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

FolderWatch::~FolderWatch()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(state_->stopEvent, &one, sizeof one);
    state_->thread.join();
}

}  // namespace tandrel::platform
