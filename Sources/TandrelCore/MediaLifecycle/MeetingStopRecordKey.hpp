#pragma once

namespace tandrel {

class DictationStore;

// Only the library store reads stored stop jobs and outbox entries; the records it returns take this
// key, so that no other code can make one up.
class MeetingStopRecordKey {
    friend class DictationStore;
    MeetingStopRecordKey() = default;
};

}  // namespace tandrel
