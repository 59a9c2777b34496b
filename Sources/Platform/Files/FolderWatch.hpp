#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tandrel::platform {

// Watches folders and the folders directly inside them with inotify, the depth of the calendar
// and address-book layouts (root / book / file). Each batch of changes (a file written, moved,
// removed, or its permissions changed; a folder added) calls `onChange` on the watch's own
// thread, which must not throw. Folders added later inside a root are watched from then on; a
// root that does not exist yet is not watched. Construction throws SystemError when inotify
// cannot be set up; destruction stops the thread and waits for it.
class FolderWatch {
public:
    FolderWatch(std::vector<std::filesystem::path> roots, std::function<void()> onChange);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tandrel::platform
