#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace tandrel::testing {

// Makes the calling process run as a user id that has no account, in a user namespace of its own
// that maps that id to the caller's ids; files stay the caller's. Build it before fork and call
// enter() in the child: enter() makes only system calls. False when the machine allows no user
// namespace (or the process has threads).
class AccountlessUser {
public:
    static constexpr uid_t id = 4000000;

    AccountlessUser()
        : uidMap_(std::to_string(id) + " " + std::to_string(getuid()) + " 1"),
          gidMap_(std::to_string(id) + " " + std::to_string(getgid()) + " 1")
    {
    }

    bool enter() const
    {
        return unshare(CLONE_NEWUSER) == 0 && writeFile("/proc/self/setgroups", "deny") &&
               writeFile("/proc/self/uid_map", uidMap_) && writeFile("/proc/self/gid_map", gidMap_);
    }

private:
    static bool writeFile(const char* path, const std::string& content)
    {
        const int file = open(path, O_WRONLY | O_CLOEXEC);
        if (file < 0) {
            return false;
        }
        const bool written = write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        close(file);
        return written;
    }

    std::string uidMap_;
    std::string gidMap_;
};

}  // namespace tandrel::testing
