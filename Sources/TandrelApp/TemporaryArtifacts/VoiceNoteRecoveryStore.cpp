#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Files/Files.hpp"
#include "Platform/Files/UntrustedEntryError.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"
#include "TandrelApp/TemporaryArtifacts/StagingLeftovers.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryPathReservations.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStoreError.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Case = VoiceNoteRecoveryStoreError::Case;

}  // namespace

VoiceNoteRecoveryStore::VoiceNoteRecoveryStore(const fs::path& supportDirectory, const fs::path& trustedTemporaryRoot,
                                               uid_t expectedUserID, VoiceNoteRecoveryStoreHooks hooks)
    : fileURL_((supportDirectory / "voice-note-recovery" / "pending.json").lexically_normal()),
      sessionLockURL_(fileURL_.parent_path() / ".session.lock"),
      mutationLockURL_(fileURL_.parent_path() / ".mutation.lock"),
      audioRecordURL_(fileURL_.parent_path() / "pending-audio.json"),
      trustedTemporaryRoot_(fs::weakly_canonical(trustedTemporaryRoot.lexically_normal())),
      storeID_(newUUIDText()),
      expectedUserID_(expectedUserID),
      hooks_(std::move(hooks)) {
    for (auto* hook : {&hooks_.beforePersist, &hooks_.beforeRemove, &hooks_.beforeAudioPersist, &hooks_.beforeAudioRemove}) {
        if (!*hook) {
            *hook = [] {};
        }
    }
    if (!hooks_.backupExcluder) {
        hooks_.backupExcluder = DiagnosticArtifactSecurity::defaultBackupExcluder;
    }
    if (!hooks_.directorySync) {
        hooks_.directorySync = syncDirectory;
    }
    if (!hooks_.fileSync) {
        hooks_.fileSync = DiagnosticArtifactSecurity::defaultFileSync;
    }
}

void VoiceNoteRecoveryStore::ensureRecoveryFolder() const {
    DiagnosticArtifactSecurity::ensureDirectory(recoveryDirectory(), expectedUserID_, true, hooks_.backupExcluder);
}

platform::FileDescriptor VoiceNoteRecoveryStore::openLockFile(const fs::path& path) const {
    platform::FileDescriptor descriptor;
    try {
        descriptor = platform::Files::openOwned(path, O_RDWR | O_CREAT, expectedUserID_, 0600);
    } catch (const platform::UntrustedEntryError&) {
        throw VoiceNoteRecoveryStoreError(Case::invalidPermissions);
    } catch (const platform::SystemError& error) {
        throw DiagnosticArtifactError::systemCall(error.errorNumber());
    }
    DiagnosticArtifactError::reporting([&] { platform::Files::changeMode(descriptor.get(), 0600, path); });
    return descriptor;
}

std::shared_ptr<VoiceNoteRecoverySessionLease> VoiceNoteRecoveryStore::acquireSessionLease() {
    ensureRecoveryFolder();
    const std::string path = sessionLockURL_.string();
    auto& reservations = VoiceNoteRecoveryPathReservations::shared();
    if (!reservations.reserve(path)) {
        throw VoiceNoteRecoveryStoreError(Case::ownerBusy);
    }
    std::optional<platform::FileLease> lease;
    try {
        lease = DiagnosticArtifactError::reporting([&] { return platform::FileLease::tryAcquire(openLockFile(sessionLockURL_), sessionLockURL_); });
    } catch (...) {
        reservations.release(path);
        throw;
    }
    if (!lease) {
        reservations.release(path);
        throw VoiceNoteRecoveryStoreError(Case::ownerBusy);
    }
    auto sessionLease = std::make_shared<VoiceNoteRecoverySessionLease>(storeID_, path, std::move(*lease),
                                                              [path] { VoiceNoteRecoveryPathReservations::shared().release(path); });
    // Every record write needs the session lease, so none is under way now: a record's staging file
    // is what a kill before its rename left behind (for the transcript, its text). The grace
    // period spares a file whose clock stamp is odd, not a live write.
    removeStaleStagingLeftovers(recoveryDirectory(), stagingLeftoverGracePeriod, currentSystemDate());
    return sessionLease;
}

void VoiceNoteRecoveryStore::validate(const VoiceNoteRecoverySessionLease& lease) const {
    struct stat status {};
    const bool valid = lease.storeID() == storeID_ && lease.lockPath() == sessionLockURL_.string() && lease.descriptor() >= 0 &&
                       fstat(lease.descriptor(), &status) == 0 && status.st_uid == expectedUserID_ &&
                       S_ISREG(status.st_mode) && (status.st_mode & 0077) == 0;
    if (!valid) {
        throw VoiceNoteRecoveryStoreError(Case::invalidLease);
    }
}

VoiceNoteRecoveryStore::MutationLockHold VoiceNoteRecoveryStore::holdMutationLock() {
    ensureRecoveryFolder();
    const std::string path = mutationLockURL_.string();
    auto& reservations = VoiceNoteRecoveryPathReservations::shared();
    if (!reservations.reserve(path)) {
        throw VoiceNoteRecoveryStoreError(Case::ownerBusy);
    }
    try {
        return MutationLockHold(
            DiagnosticArtifactError::reporting([&] { return platform::FileLease::acquire(openLockFile(mutationLockURL_), mutationLockURL_); }), path);
    } catch (...) {
        reservations.release(path);
        throw;
    }
}

VoiceNoteRecoveryStore::MutationLockHold::~MutationLockHold() {
    lease_.reset();
    VoiceNoteRecoveryPathReservations::shared().release(path_);
}

void VoiceNoteRecoveryStore::syncRecoveryHierarchy() const {
    hooks_.directorySync(recoveryDirectory(), expectedUserID_);
    hooks_.directorySync(recoveryDirectory().parent_path(), expectedUserID_);
}

void VoiceNoteRecoveryStore::syncRecoveryHierarchyIfPresent() const {
    struct stat status {};
    if (lstat(recoveryDirectory().c_str(), &status) == 0) {
        syncRecoveryHierarchy();
    } else if (errno != ENOENT) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
}

void VoiceNoteRecoveryStore::syncDirectory(const fs::path& directory, uid_t expectedUserID) {
    const platform::FileDescriptor descriptor =
        DiagnosticArtifactError::reporting([&] { return platform::Files::open(directory, O_RDONLY | O_NOFOLLOW | O_DIRECTORY); });
    struct stat status {};
    if (fstat(descriptor.get(), &status) != 0 || status.st_uid != expectedUserID || !S_ISDIR(status.st_mode)) {
        throw DiagnosticArtifactError(DiagnosticArtifactError::Case::invalidDirectory);
    }
    DiagnosticArtifactError::reporting([&] { platform::Files::sync(descriptor.get(), directory); });
}

void VoiceNoteRecoveryStore::syncFile(int descriptor) const {
    if (hooks_.fileSync(descriptor) != 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
}

void VoiceNoteRecoveryStore::excludeFromBackup(const fs::path& path) const {
    try {
        hooks_.backupExcluder(path);
    } catch (...) {
        throw DiagnosticArtifactError(DiagnosticArtifactError::Case::backupExclusionFailed);
    }
}

}  // namespace tandrel
