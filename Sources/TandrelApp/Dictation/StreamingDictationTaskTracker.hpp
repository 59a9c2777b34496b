#pragma once

#include <mutex>
#include <vector>

#include "Concurrency/Task.hpp"

namespace tandrel {

// Every task a streaming dictation controller starts, in the order they were made, so that the
// coordinator's clean-up can wait until none of them runs any more. Tasks are never removed: the
// tracker lives as long as its controller, which serves one dictation. Thread-safe.
class StreamingDictationTaskTracker {
public:
    void track(Task<void> task);

    // Ends when every task tracked at the time of the call has ended; with `cancelPending` it
    // first asks each of them to stop. Tasks tracked later are not awaited.
    Task<void> waitForQuiescence(bool cancelPending);

    std::size_t trackedCount() const;

private:
    mutable std::mutex lock_;
    std::vector<Task<void>> tasks_;
};

}  // namespace tandrel
