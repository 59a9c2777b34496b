#include "Platform/Process/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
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

namespace {

// One read of a pipe; false at its end (or on an error, which ends it all the same).
bool readChildPipeOnce(int descriptor, const std::function<void(const std::string&)>& deliver, bool deliverChunks) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        if (deliverChunks && deliver) {
            deliver(std::string(buffer.data(), static_cast<std::size_t>(got)));
        }
        return true;
    }
}

// Everything the pipe holds now, without waiting for writers that may still hold it open.
void drainChildPipe(int descriptor, const std::function<void(const std::string&)>& deliver, bool deliverChunks) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    while (readChildPipeOnce(descriptor, deliver, deliverChunks)) {
    }
}

}  // namespace

ChildProcess::ChildProcess(std::filesystem::path program, std::vector<std::string> arguments, ChildProcessOptions options)
    : program_(std::move(program)), arguments_(std::move(arguments)), options_(std::move(options)) {}

ChildProcess::~ChildProcess() {
    if (options_.ownProcessGroup) {
        forceKill();
    } else {
        terminate();
    }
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
    int outputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        SystemError::throwLast("pipe2 for " + program_.string());
    }
    int errorPipe[2] = {-1, -1};
    if (options_.captureStandardError && ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        SystemError::throwLast("pipe2 for " + program_.string());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    if (options_.captureStandardError) {
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    }
    // Whatever this process opened without close-on-exec (a listening socket of a library, say)
    // stays here: a child that outlived us must not hold it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> argv{const_cast<char*>(program_.c_str())};
    for (auto& argument : arguments_) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> environment;
    if (options_.environment) {
        for (auto& entry : *options_.environment) {
            environment.push_back(entry.data());
        }
        environment.push_back(nullptr);
    }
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
    sigaddset(&signals, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options_.ownProcessGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    const int spawned = posix_spawn(&pid_, program_.c_str(), &actions, &attributes, argv.data(),
                                    options_.environment ? environment.data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputPipe[1]);
    if (errorPipe[1] >= 0) {
        ::close(errorPipe[1]);
    }
    if (spawned != 0) {
        ::close(outputPipe[0]);
        if (errorPipe[0] >= 0) {
            ::close(errorPipe[0]);
        }
        pid_ = -1;
        throw SystemError(spawned, "Starting " + program_.string());
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        // Without a pidfd the child could not be told apart from a later process of its ID.
        const int error = errno;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(outputPipe[0]);
        if (errorPipe[0] >= 0) {
            ::close(errorPipe[0]);
        }
        pid_ = -1;
        throw SystemError(error, "pidfd_open for " + program_.string());
    }
    output_ = outputPipe[0];
    errorOutput_ = errorPipe[0];
    running_.store(true);
    reader_ = std::thread([this] { readLoop(); });
}

void ChildProcess::readLoop() {
    bool outputOpen = true;
    bool errorOpen = errorOutput_ >= 0;
    for (;;) {
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        watched[count++] = {pidfd_, POLLIN, 0};
        const nfds_t outputSlot = outputOpen ? count++ : 0;
        if (outputOpen) {
            watched[outputSlot] = {output_, POLLIN, 0};
        }
        const nfds_t errorSlot = errorOpen ? count++ : 0;
        if (errorOpen) {
            watched[errorSlot] = {errorOutput_, POLLIN, 0};
        }
        if (::poll(watched.data(), count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (outputOpen && watched[outputSlot].revents != 0) {
            outputOpen = readChildPipeOnce(output_, onOutput, reading_.load());
        }
        if (errorOpen && watched[errorSlot].revents != 0) {
            errorOpen = readChildPipeOnce(errorOutput_, onErrorOutput, reading_.load());
        }
        if (watched[0].revents != 0) {
            break;
        }
    }
    // The child has ended: what it wrote is in the pipes now.
    if (outputOpen) {
        drainChildPipe(output_, onOutput, reading_.load());
    }
    if (errorOpen) {
        drainChildPipe(errorOutput_, onErrorOutput, reading_.load());
    }
    ::close(output_);
    if (errorOutput_ >= 0) {
        ::close(errorOutput_);
    }
    reap();
    running_.store(false);
    // Held here: the handler may release the last owner of this object.
    const std::function<void()> exitHandler = std::move(onExit);
    if (exitHandler) {
        exitHandler();
    }
}

void ChildProcess::reap() {
    std::lock_guard lock(reapMutex_);
    if (options_.ownProcessGroup) {
        // The ended leader keeps the group's ID taken until it is reaped: nothing else is hit.
        ::kill(-pid_, SIGKILL);
    }
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) != 0 && errno == EINTR) {
    }
    exitStatus_.store(info.si_status);
    reaped_ = true;
}

void ChildProcess::terminate() {
    if (!running_.load()) {
        return;
    }
    ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0);
}

void ChildProcess::forceKill() {
    std::lock_guard lock(reapMutex_);
    if (pid_ <= 0 || reaped_) {
        return;
    }
    if (options_.ownProcessGroup) {
        ::kill(-pid_, SIGKILL);
    } else {
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
    }
}

void ChildProcess::stopReads() { reading_.store(false); }

}  // namespace tandrel::platform
