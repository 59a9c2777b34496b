#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::platform {

// One process of this user as /proc tells it, with what names it as an application.
struct RunningProcess {
    std::int32_t processID = 0;
    std::string programName;               // the executable's file name (comm when unreadable)
    std::optional<std::string> flatpakID;  // the Flatpak application id of its sandbox
    std::optional<std::string> desktopID;  // the desktop entry it was launched from, without ".desktop"
    bool operator==(const RunningProcess&) const = default;
};

// The processes of the effective user, by process id. A process that ends while it is read is left
// out. Any thread.
std::vector<RunningProcess> runningProcessesOfThisUser();

}  // namespace tandrel::platform
