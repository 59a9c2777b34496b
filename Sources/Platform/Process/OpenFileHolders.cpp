#include "Platform/Process/OpenFileHolders.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace tandrel::platform {

namespace {

struct DirectoryClose {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryClose>;

bool isProcessID(const char* name, pid_t& pid) {
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    if (end == name || *end != '\0' || value <= 0) {
        return false;
    }
    pid = static_cast<pid_t>(value);
    return true;
}

}  // namespace

std::set<pid_t> processesHoldingOpen(const std::vector<std::filesystem::path>& files,
                                     const std::filesystem::path& procRoot) {
    std::set<std::pair<dev_t, ino_t>> wanted;
    for (const auto& file : files) {
        struct stat status {};
        if (::stat(file.c_str(), &status) == 0) {
            wanted.emplace(status.st_dev, status.st_ino);
        }
    }
    std::set<pid_t> holders;
    if (wanted.empty()) {
        return holders;
    }
    const Directory processes(::opendir(procRoot.c_str()));
    if (!processes) {
        return holders;
    }
    while (const dirent* process = ::readdir(processes.get())) {
        pid_t pid = 0;
        if (!isProcessID(process->d_name, pid)) {
            continue;
        }
        const std::filesystem::path descriptors = procRoot / process->d_name / "fd";
        const Directory entries(::opendir(descriptors.c_str()));
        if (!entries) {
            continue;  // gone meanwhile, or another user's
        }
        while (const dirent* entry = ::readdir(entries.get())) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            struct stat status {};
            // stat follows the descriptor link to the open file itself.
            if (::fstatat(::dirfd(entries.get()), entry->d_name, &status, 0) == 0 &&
                wanted.contains({status.st_dev, status.st_ino})) {
                holders.insert(pid);
                break;
            }
        }
    }
    return holders;
}

}  // namespace tandrel::platform
