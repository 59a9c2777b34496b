#include "TandrelCore/Support/StandardErrorCapture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace tandrel::testing {

StandardErrorCapture::StandardErrorCapture() {
    int descriptors[2];
    if (pipe2(descriptors, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::fflush(stderr);
    savedDescriptor_ = dup(STDERR_FILENO);
    dup2(descriptors[1], STDERR_FILENO);
    close(descriptors[1]);
    readEnd_ = descriptors[0];
}

StandardErrorCapture::~StandardErrorCapture() { finish(); }

// What the pipe holds now. Never waits for its end: a child started meanwhile inherits the write
// end as its standard error and holds it open for as long as it runs.
void StandardErrorCapture::drain() {
    std::fflush(stderr);
    const int flags = fcntl(readEnd_, F_GETFL);
    fcntl(readEnd_, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    ssize_t count;
    while ((count = read(readEnd_, buffer, sizeof buffer)) > 0) {
        captured_.append(buffer, static_cast<std::size_t>(count));
    }
    fcntl(readEnd_, F_SETFL, flags);
}

std::string StandardErrorCapture::sofar() {
    if (savedDescriptor_ >= 0) {
        drain();
    }
    return captured_;
}

std::string StandardErrorCapture::finish() {
    if (savedDescriptor_ < 0) {
        return captured_;
    }
    std::fflush(stderr);
    dup2(savedDescriptor_, STDERR_FILENO);
    close(savedDescriptor_);
    savedDescriptor_ = -1;
    drain();
    close(readEnd_);
    return captured_;
}

}  // namespace tandrel::testing
