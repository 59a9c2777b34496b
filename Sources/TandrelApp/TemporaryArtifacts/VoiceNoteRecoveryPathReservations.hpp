#pragma once

#include <mutex>
#include <set>
#include <string>

namespace tandrel {

// The lock-file paths this process holds: a second lease or a nested mutation of the voice-note
// recovery store fails at once instead of blocking on its own lock. Thread-safe.
class VoiceNoteRecoveryPathReservations {
public:
    static VoiceNoteRecoveryPathReservations& shared();

    // Whether `path` was free; it is reserved afterwards either way.
    bool reserve(const std::string& path);
    void release(const std::string& path);

private:
    std::mutex lock_;
    std::set<std::string> paths_;
};

}  // namespace tandrel
