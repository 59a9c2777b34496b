#include "Support/ForkedChild.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tandrel::testing {

void ForkedChild::Steps::report(const std::string& name) {
    const std::string line = name + "\n";
    [[maybe_unused]] const ssize_t written = write(writeDescriptor_, line.data(), line.size());
}

void ForkedChild::Steps::stop(const std::string& name) {
    report(name);
    for (;;) {
        pause();
    }
}

void ForkedChild::Steps::checkpoint(const std::string& name) {
    if (++reached_ == stopAt_) {
        stop(name + " #" + std::to_string(reached_));
    }
}

ForkedChild::ForkedChild(std::function<void(Steps&)> body, int stopAt) {
    int descriptors[2];
    if (pipe(descriptors) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        close(descriptors[0]);
        Steps steps;
        steps.writeDescriptor_ = descriptors[1];
        steps.stopAt_ = stopAt;
        int status = 0;
        try {
            body(steps);
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    close(descriptors[1]);
    readDescriptor_ = descriptors[0];
}

ForkedChild::~ForkedChild() {
    if (pid_ > 0) {
        kill();
    }
    if (readDescriptor_ >= 0) {
        close(readDescriptor_);
    }
}

std::optional<std::string> ForkedChild::nextReport() {
    for (;;) {
        const auto end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        char buffer[256];
        const ssize_t count = read(readDescriptor_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return std::nullopt;
        }
        buffered_.append(buffer, static_cast<std::size_t>(count));
    }
}

void ForkedChild::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

int ForkedChild::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tandrel::testing
