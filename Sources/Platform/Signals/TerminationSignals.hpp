#pragma once

#include "Platform/Files/FileDescriptor.hpp"

namespace tandrel::platform {

// The requests to end the process (SIGTERM, SIGINT) delivered as a readable descriptor rather
// than to an asynchronous handler, so that the program can quit through its ordinary path.
// Construct it at the start of main, before any thread exists: the signals are blocked in the
// calling thread and in every thread it starts afterwards.
class TerminationSignals {
public:
    // Throws SystemError when the signals cannot be redirected.
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable while a request is pending; never blocks.
    int fileDescriptor() const noexcept { return descriptor_.get(); }
    // Consumes the pending requests; the number of the last one, or 0 when none was pending.
    int takePending();
    // Blocks until a request arrives and consumes it; answers its number.
    int waitForRequest();

private:
    FileDescriptor descriptor_;
};

}  // namespace tandrel::platform
