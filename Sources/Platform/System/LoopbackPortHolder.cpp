#include "Platform/System/LoopbackPortHolder.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;

// The socket inode of the listener on the port in /proc/net/tcp, whose lines read
// "sl local_address rem_address st ... inode": addresses are hexadecimal "ADDRESS:PORT" with the
// address in the kernel's byte order, and state 0A is LISTEN.
std::optional<std::string> listeningSocketInode(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, user, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> user >> timeout >> inode)) {
            continue;
        }
        const std::size_t colon = local.find(':');
        unsigned localPort = 0;
        if (colon == std::string::npos || state != "0A" ||
            std::from_chars(local.data() + colon + 1, local.data() + local.size(), localPort, 16).ec != std::errc()) {
            continue;
        }
        const std::string address = local.substr(0, colon);
        if (localPort == port && (address == "0100007F" || address == "00000000")) {
            return inode;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> processListeningOnLoopbackPort(std::uint16_t port) {
    const std::optional<std::string> inode = listeningSocketInode(port);
    if (!inode) {
        return std::nullopt;
    }
    const std::string target = "socket:[" + *inode + "]";
    std::error_code error;
    for (fs::directory_iterator process("/proc", error); !error && process != fs::directory_iterator();
         process.increment(error)) {
        const std::string name = process->path().filename().string();
        std::int64_t pid = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr != name.data() + name.size()) {
            continue;
        }
        std::error_code listError;
        for (fs::directory_iterator descriptor(process->path() / "fd", listError);
             !listError && descriptor != fs::directory_iterator(); descriptor.increment(listError)) {
            std::error_code linkError;
            if (fs::read_symlink(descriptor->path(), linkError).string() == target && !linkError) {
                return pid;
            }
        }
    }
    return std::nullopt;
}

}  // namespace tandrel::platform
