#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace tandrel::testing {

// A real child process for crash tests. The child runs `body` and exits (0 on return, 1 on an
// exception) without returning into the test runner. Through `checkpoint` it names the steps it
// reaches; at the step chosen as `stopAt` it reports the name and waits to be killed.
class ForkedChild {
public:
    class Steps {
    public:
        // Counts the step; when it is the `stopAt`-th checkpoint (1-based), reports `name` and its
        // number and never returns.
        void checkpoint(const std::string& name);
        // Reports `name` without stopping.
        void report(const std::string& name);
        // Reports `name` and waits to be killed.
        [[noreturn]] void stop(const std::string& name);

    private:
        friend class ForkedChild;
        int writeDescriptor_ = -1;
        int stopAt_ = 0;
        int reached_ = 0;
    };

    ForkedChild(std::function<void(Steps&)> body, int stopAt = 0);
    ~ForkedChild();
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    // The next step the child reported, or nothing once it has closed its end (it ended).
    std::optional<std::string> nextReport();
    // SIGKILL and reap.
    void kill();
    // Waits for the end; the exit status, or -1 when killed by a signal.
    int wait();

private:
    pid_t pid_ = -1;
    int readDescriptor_ = -1;
    std::string buffered_;
};

}  // namespace tandrel::testing
