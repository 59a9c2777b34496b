#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryPathReservations.hpp"

namespace tandrel {

VoiceNoteRecoveryPathReservations& VoiceNoteRecoveryPathReservations::shared() {
    static VoiceNoteRecoveryPathReservations reservations;
    return reservations;
}

bool VoiceNoteRecoveryPathReservations::reserve(const std::string& path) {
    const std::lock_guard guard(lock_);
    return paths_.insert(path).second;
}

void VoiceNoteRecoveryPathReservations::release(const std::string& path) {
    const std::lock_guard guard(lock_);
    paths_.erase(path);
}

}  // namespace tandrel
