#include "Platform/Process/ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "Platform/SystemError.hpp"

extern char** environ;

namespace tandrel::platform {

ChildProcess::ChildProcess(std::filesystem::path program, std::vector<std::string> arguments)
    : program_(std::move(program)), arguments_(std::move(arguments)) {}

ChildProcess::~ChildProcess() {
    terminate();
    if (reader_.joinable()) {
        // The last owner may let go from onExit, on the reading thread itself, which then ends.
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

void ChildProcess::run() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        SystemError::throwLast("pipe2 for " + program_.string());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    // Whatever this process opened without close-on-exec (a listening socket of a library, say)
    // stays here: a child that outlived us must not hold it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> argv{const_cast<char*>(program_.c_str())};
    for (auto& argument : arguments_) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The child starts with no signal blocked: a parent that takes its termination requests
    // through a signal descriptor blocks them, and a child inheriting that could never be
    // asked to end.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawn(&pid_, program_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        throw SystemError(spawned, "Starting " + program_.string());
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    output_ = pipe[0];
    running_.store(true);
    reader_ = std::thread([this] { readLoop(); });
}

void ChildProcess::readLoop() {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(output_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        if (reading_.load() && onOutput) {
            onOutput(std::string(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
    ::close(output_);
    if (pidfd_ >= 0) {
        siginfo_t info{};
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) != 0 && errno == EINTR) {
        }
    } else {
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    running_.store(false);
    // Held here: the handler may release the last owner of this object.
    const std::function<void()> exitHandler = std::move(onExit);
    if (exitHandler) {
        exitHandler();
    }
}

void ChildProcess::terminate() {
    if (!running_.load()) {
        return;
    }
    if (pidfd_ >= 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0);
    } else {
        ::kill(pid_, SIGTERM);
    }
}

void ChildProcess::stopReads() { reading_.store(false); }

}  // namespace tandrel::platform
