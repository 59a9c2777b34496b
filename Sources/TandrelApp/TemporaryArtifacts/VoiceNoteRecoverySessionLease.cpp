#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoverySessionLease.hpp"

#include <sys/file.h>
#include <unistd.h>

namespace tandrel {

VoiceNoteRecoverySessionLease::VoiceNoteRecoverySessionLease(std::string storeID, std::string lockPath, int descriptor,
                                                             std::function<void()> releaseReservation)
    : storeID_(std::move(storeID)),
      lockPath_(std::move(lockPath)),
      descriptor_(descriptor),
      releaseReservation_(std::move(releaseReservation)) {}

VoiceNoteRecoverySessionLease::~VoiceNoteRecoverySessionLease() {
    if (descriptor_ >= 0) {
        flock(descriptor_, LOCK_UN);
        close(descriptor_);
        descriptor_ = -1;
        releaseReservation_();
    }
}

}  // namespace tandrel
