#include "TandrelCLI/Support/PrivateSessionBus.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace tandrel::testing {

PrivateSessionBus::PrivateSessionBus() {
    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        previousAddress_ = previous;
    }
    int addressPipe[2];
    if (pipe(addressPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string printAddress = "--print-address=" + std::to_string(addressPipe[1]);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                    const_cast<char*>(printAddress.c_str()), nullptr};
    const int spawned = posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, argv, environ);
    close(addressPipe[1]);
    if (spawned != 0) {
        close(addressPipe[0]);
        throw std::runtime_error("could not start dbus-daemon");
    }
    char c;
    while (read(addressPipe[0], &c, 1) == 1 && c != '\n') {
        address_ += c;
    }
    close(addressPipe[0]);
    if (address_.empty()) {
        throw std::runtime_error("dbus-daemon gave no address");
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    if (previousAddress_) {
        setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    kill(daemon_, SIGTERM);
    waitpid(daemon_, nullptr, 0);
}

}  // namespace tandrel::testing
