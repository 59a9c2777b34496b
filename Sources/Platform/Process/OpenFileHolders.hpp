#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <vector>

namespace tandrel::platform {

// The processes that hold one of `files` open, found through the descriptor links under
// `procRoot` (/proc). A file is matched by its device and inode, so a link or another name of
// the same node counts. Processes whose descriptors this user may not read, and files that do
// not exist, are passed over: the answer covers what can be seen. Stateless; any thread.
std::set<pid_t> processesHoldingOpen(const std::vector<std::filesystem::path>& files,
                                     const std::filesystem::path& procRoot = "/proc");

}  // namespace tandrel::platform
