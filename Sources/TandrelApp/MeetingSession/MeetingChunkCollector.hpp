#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Concurrency/Task.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"

namespace tandrel {

// One stream's chunk transcriptions while a meeting records: the tasks still transcribing and the
// segments of the chunks retired so far. Once closed (drained by the stop, or cancelled by a
// discard or a failed start) it registers and retires nothing, so a late chunk is counted once.
// Thread-safe.
class MeetingChunkCollector {
public:
    using ChunkTask = Task<std::vector<SpeechSegment>>;  // never fails
    struct Registration {
        bool registered = false;
        std::string retireID;
    };

    Registration add(ChunkTask task);
    // Keeps the chunk's segments and forgets its task; false once closed.
    bool retire(const std::string& retireID, std::vector<SpeechSegment> segments);
    // Closes, awaits the chunks still transcribing in registration order and returns every segment
    // of the stream, sorted by start and, for equal starts, by text.
    Task<std::vector<SpeechSegment>> closeAndDrainSortedSegments();
    // Closes and cancels the chunks still transcribing.
    void cancelAll();
    bool isClosed() const;

private:
    struct PendingTask {
        std::string id;
        ChunkTask task;
    };
    mutable std::mutex lock_;
    std::vector<PendingTask> pendingTasks_;
    std::vector<SpeechSegment> completedSegments_;
    bool isClosed_ = false;
};

}  // namespace tandrel
