#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Platform/Files/FileLease.hpp"

namespace tandrel {

// This process's ownership of voice-note recovery: an exclusive flock on the store's session
// lock file, held until the last reference to the lease goes. Not thread-safe.
class VoiceNoteRecoverySessionLease {
public:
    VoiceNoteRecoverySessionLease(std::string storeID, std::string lockPath, platform::FileLease lease,
                                  std::function<void()> releaseReservation);
    ~VoiceNoteRecoverySessionLease();
    VoiceNoteRecoverySessionLease(const VoiceNoteRecoverySessionLease&) = delete;
    VoiceNoteRecoverySessionLease& operator=(const VoiceNoteRecoverySessionLease&) = delete;

    const std::string& storeID() const noexcept { return storeID_; }
    const std::string& lockPath() const noexcept { return lockPath_; }
    int descriptor() const noexcept { return lease_ ? lease_->descriptor() : -1; }

private:
    std::string storeID_;
    std::string lockPath_;
    std::optional<platform::FileLease> lease_;
    std::function<void()> releaseReservation_;
};

}  // namespace tandrel
