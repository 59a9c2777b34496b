#include "Platform/Process/ParentLifetime.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

void endWithParent(pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        SystemError::throwLast("prctl(PR_SET_PDEATHSIG)");
    }
    if (::getppid() != parent) {
        ::kill(::getpid(), SIGTERM);
    }
}

}  // namespace tandrel::platform
