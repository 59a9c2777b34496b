#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoverySessionLease.hpp"

namespace tandrel {

VoiceNoteRecoverySessionLease::VoiceNoteRecoverySessionLease(std::string storeID, std::string lockPath, platform::FileLease lease,
                                                             std::function<void()> releaseReservation)
    : storeID_(std::move(storeID)),
      lockPath_(std::move(lockPath)),
      lease_(std::move(lease)),
      releaseReservation_(std::move(releaseReservation)) {}

VoiceNoteRecoverySessionLease::~VoiceNoteRecoverySessionLease() {
    // The flock goes before the reservation, so that whoever reserves the path next can take it.
    lease_.reset();
    releaseReservation_();
}

}  // namespace tandrel
