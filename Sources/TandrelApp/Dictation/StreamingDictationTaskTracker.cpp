#include "TandrelApp/Dictation/StreamingDictationTaskTracker.hpp"

namespace tandrel {

void StreamingDictationTaskTracker::track(Task<void> task) {
    std::lock_guard guard(lock_);
    // Finished tasks have nothing left to wait for; dropping them keeps the list bounded.
    std::erase_if(tasks_, [](const Task<void>& tracked) { return tracked.isDone(); });
    tasks_.push_back(std::move(task));
}

Task<void> StreamingDictationTaskTracker::waitForQuiescence(bool cancelPending) {
    std::vector<Task<void>> tasks;
    {
        std::lock_guard guard(lock_);
        tasks = tasks_;
    }
    if (cancelPending) {
        for (const Task<void>& task : tasks) {
            task.cancel();
        }
    }
    for (const Task<void>& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            // The tracked tasks report nothing; one that ended by an error has ended all the same.
        }
    }
}

std::size_t StreamingDictationTaskTracker::trackedCount() const {
    std::lock_guard guard(lock_);
    return tasks_.size();
}

}  // namespace tandrel
