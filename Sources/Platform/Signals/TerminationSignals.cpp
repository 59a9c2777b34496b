#include "Platform/Signals/TerminationSignals.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace {

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

TerminationSignals::TerminationSignals()
{
    const sigset_t set = terminationSet();
    if (const int failed = pthread_sigmask(SIG_BLOCK, &set, nullptr); failed != 0) {
        throw SystemError(failed, "pthread_sigmask");
    }
    descriptor_ = FileDescriptor(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!descriptor_.valid()) {
        SystemError::throwLast("signalfd");
    }
}

TerminationSignals::~TerminationSignals()
{
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int TerminationSignals::takePending()
{
    int last = 0;
    signalfd_siginfo info{};
    while (true) {
        const ssize_t got = read(descriptor_.get(), &info, sizeof info);
        if (got == static_cast<ssize_t>(sizeof info)) {
            last = static_cast<int>(info.ssi_signo);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return last;
    }
}

int TerminationSignals::waitForRequest()
{
    while (true) {
        if (const int pending = takePending(); pending != 0) {
            return pending;
        }
        pollfd wait{descriptor_.get(), POLLIN, 0};
        if (poll(&wait, 1, -1) < 0 && errno != EINTR) {
            SystemError::throwLast("poll of the termination signals");
        }
    }
}

}  // namespace tandrel::platform
