#include "TandrelApp/MeetingSession/MeetingChunkCollector.hpp"

#include <algorithm>

#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

MeetingChunkCollector::Registration MeetingChunkCollector::add(ChunkTask task) {
    std::string id = newUUIDText();
    std::lock_guard guard(lock_);
    if (isClosed_) {
        return {false, std::move(id)};
    }
    pendingTasks_.push_back({id, std::move(task)});
    return {true, std::move(id)};
}

bool MeetingChunkCollector::retire(const std::string& retireID, std::vector<SpeechSegment> segments) {
    std::lock_guard guard(lock_);
    if (isClosed_) {
        return false;
    }
    completedSegments_.insert(completedSegments_.end(), std::make_move_iterator(segments.begin()),
                              std::make_move_iterator(segments.end()));
    std::erase_if(pendingTasks_, [&](const PendingTask& pending) { return pending.id == retireID; });
    return true;
}

Task<std::vector<SpeechSegment>> MeetingChunkCollector::closeAndDrainSortedSegments() {
    std::vector<PendingTask> pending;
    std::vector<SpeechSegment> segments;
    {
        std::lock_guard guard(lock_);
        isClosed_ = true;
        pending = std::exchange(pendingTasks_, {});
        segments = std::exchange(completedSegments_, {});
    }
    for (PendingTask& entry : pending) {
        std::vector<SpeechSegment> more = co_await entry.task;
        segments.insert(segments.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    std::stable_sort(segments.begin(), segments.end(), [](const SpeechSegment& a, const SpeechSegment& b) {
        return a.start < b.start || (a.start == b.start && a.text < b.text);
    });
    co_return segments;
}

void MeetingChunkCollector::cancelAll() {
    std::vector<PendingTask> pending;
    {
        std::lock_guard guard(lock_);
        isClosed_ = true;
        pending = std::exchange(pendingTasks_, {});
        completedSegments_.clear();
    }
    for (PendingTask& entry : pending) {
        entry.task.cancel();
    }
}

bool MeetingChunkCollector::isClosed() const {
    std::lock_guard guard(lock_);
    return isClosed_;
}

}  // namespace tandrel
