#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why the voice-note recovery store refused an operation. Callers log or map it.
class VoiceNoteRecoveryStoreError : public Error {
public:
    enum class Case {
        invalidRecord,
        conflictingRecord,
        oversizedRecord,
        invalidPermissions,
        ownerBusy,
        invalidLease,
        finalizationInProgress,
        invalidAudioRecord,
        conflictingAudioRecord,
    };
    static constexpr const char* kDomain = "TandrelApp.VoiceNoteRecoveryStoreError";

    explicit VoiceNoteRecoveryStoreError(Case errorCase);

    Case errorCase() const noexcept { return case_; }
    bool operator==(const VoiceNoteRecoveryStoreError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace tandrel
