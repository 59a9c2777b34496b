#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::platform {

struct ChildProcessOptions {
    // "NAME=value" entries the child gets in place of our environment; none: it inherits ours.
    std::optional<std::vector<std::string>> environment;
    // Standard error goes to onErrorOutput instead of ours.
    bool captureStandardError = false;
    // The child leads a process group of its own, and whatever of that group is left when it
    // ends, or when it is killed, is killed with it.
    bool ownProcessGroup = false;
};

// A program of ours run as a child process (posix_spawn, never a shell, standard input from
// /dev/null, no signal blocked) and tracked through a pidfd; a thread of this object reads its
// standard output (and error, when captured). `onOutput` and `onErrorOutput` receive each chunk
// read and `onExit` runs once when the child has ended and what it wrote is drained, all on the
// reading thread. The child is reaped only after that drain, so until onExit its process ID
// (and group) cannot name another process. Thread-safe.
class ChildProcess {
public:
    ChildProcess(std::filesystem::path program, std::vector<std::string> arguments, ChildProcessOptions options = {});
    // Terminates a running child (kills it and its group when it leads one), waits for it and
    // joins the thread.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Set before run().
    std::function<void(const std::string& chunk)> onOutput;
    std::function<void(const std::string& chunk)> onErrorOutput;
    std::function<void()> onExit;

    // Starts the child; throws SystemError naming the program when it cannot be started.
    void run();
    bool isRunning() const { return running_.load(); }
    // Asks the child to end (SIGTERM through its pidfd); nothing when it has ended.
    void terminate();
    // SIGKILL, to the child's whole group when it leads one; nothing once the child is reaped.
    void forceKill();
    // No further onOutput call follows (the output is still drained).
    void stopReads();
    pid_t processID() const { return pid_; }
    // After onExit: the child's exit status, or the number of the signal that ended it.
    int exitStatus() const { return exitStatus_.load(); }

private:
    void readLoop();
    void reap();

    std::filesystem::path program_;
    std::vector<std::string> arguments_;
    ChildProcessOptions options_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int output_ = -1;
    int errorOutput_ = -1;
    std::mutex reapMutex_;
    bool reaped_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> reading_{true};
    std::atomic<int> exitStatus_{0};
    std::thread reader_;
};

}  // namespace tandrel::platform
