#pragma once

#include <functional>
#include <string>

namespace tandrel {

// This process's ownership of voice-note recovery: an exclusive flock on the store's session
// lock file, held until the last reference to the lease goes. Not thread-safe.
class VoiceNoteRecoverySessionLease {
public:
    VoiceNoteRecoverySessionLease(std::string storeID, std::string lockPath, int descriptor,
                                  std::function<void()> releaseReservation);
    ~VoiceNoteRecoverySessionLease();
    VoiceNoteRecoverySessionLease(const VoiceNoteRecoverySessionLease&) = delete;
    VoiceNoteRecoverySessionLease& operator=(const VoiceNoteRecoverySessionLease&) = delete;

    const std::string& storeID() const noexcept { return storeID_; }
    const std::string& lockPath() const noexcept { return lockPath_; }
    int descriptor() const noexcept { return descriptor_; }

private:
    std::string storeID_;
    std::string lockPath_;
    int descriptor_;
    std::function<void()> releaseReservation_;
};

}  // namespace tandrel
