#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStoreError.hpp"

namespace tandrel {

namespace {

const char* describe(VoiceNoteRecoveryStoreError::Case errorCase) {
    using ErrorCase = VoiceNoteRecoveryStoreError::Case;
    switch (errorCase) {
        case ErrorCase::invalidRecord: return "The pending voice note record is invalid.";
        case ErrorCase::conflictingRecord: return "A different voice note is already pending recovery.";
        case ErrorCase::oversizedRecord: return "A voice note recovery record is larger than allowed.";
        case ErrorCase::invalidPermissions: return "A voice note recovery file is not a private file of this user.";
        case ErrorCase::ownerBusy: return "Another process or operation is using voice note recovery.";
        case ErrorCase::invalidLease: return "This process does not own voice note recovery.";
        case ErrorCase::finalizationInProgress: return "A voice note is still being saved.";
        case ErrorCase::invalidAudioRecord: return "The pending voice note audio or its record is invalid.";
        case ErrorCase::conflictingAudioRecord: return "The pending voice note audio does not match its record.";
    }
    return "";
}

}  // namespace

VoiceNoteRecoveryStoreError::VoiceNoteRecoveryStoreError(Case errorCase)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), describe(errorCase)), case_(errorCase) {}

}  // namespace tandrel
