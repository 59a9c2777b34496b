#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::platform {

// A program of ours run as a child process (posix_spawn, never a shell) and tracked through a
// pidfd, whose standard output a thread of this object reads. Standard error goes to ours.
// `onOutput` receives each chunk read and `onExit` runs once when the child has ended and its
// output is drained, both on the reading thread. Thread-safe.
class ChildProcess {
public:
    ChildProcess(std::filesystem::path program, std::vector<std::string> arguments);
    ~ChildProcess();  // terminates a running child, waits for it and joins the thread
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Set before run().
    std::function<void(const std::string& chunk)> onOutput;
    std::function<void()> onExit;

    // Starts the child; throws SystemError naming the program when it cannot be started.
    void run();
    bool isRunning() const { return running_.load(); }
    // Asks the child to end (SIGTERM); nothing when it has ended.
    void terminate();
    // No further onOutput call follows (the output is still drained).
    void stopReads();
    pid_t processID() const { return pid_; }

private:
    void readLoop();

    std::filesystem::path program_;
    std::vector<std::string> arguments_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int output_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> reading_{true};
    std::thread reader_;
};

}  // namespace tandrel::platform
