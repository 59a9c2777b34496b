#pragma once

#include <sys/types.h>

namespace tandrel::platform {

// For a helper program the application starts: the kernel sends the helper SIGTERM when the
// thread that started it ends, so that a crashed application leaves no helper behind. `parent` is
// the process id the application passed on; a parent that ended before this call (the helper is
// then already another process's child) is answered with the same SIGTERM at once. The
// application starts its helpers from its main thread, which lives as long as it does.
void endWithParent(pid_t parent);

}  // namespace tandrel::platform
