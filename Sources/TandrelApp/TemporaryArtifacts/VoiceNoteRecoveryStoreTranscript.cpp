// The pending transcript record of VoiceNoteRecoveryStore.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStore.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStoreError.hpp"

namespace tandrel {

namespace {

using Case = VoiceNoteRecoveryStoreError::Case;

}  // namespace

std::optional<PendingVoiceNoteRecoveryRecord> VoiceNoteRecoveryStore::loadUnlocked() const {
    struct stat status {};
    if (lstat(recoveryDirectory().c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw DiagnosticArtifactError::systemCall(errno);
    }
    ensureRecoveryFolder();
    const auto size = DiagnosticArtifactSecurity::fileSizeIfPresent(fileURL_, expectedUserID_);
    if (!size) {
        return std::nullopt;
    }
    if (*size > maximumTranscriptRecordBytes) {
        throw VoiceNoteRecoveryStoreError(Case::oversizedRecord);
    }
    validateOwnerOnlyPermissions();
    const auto data = DiagnosticArtifactSecurity::readIfPresent(fileURL_, expectedUserID_);
    if (!data || data->empty()) {  // vanished, or an empty file: nothing is pending
        return std::nullopt;
    }
    auto record = PendingVoiceNoteRecoveryRecord::decoded(*data);
    record.validate();
    return record;
}

void VoiceNoteRecoveryStore::validateOwnerOnlyPermissions() const {
    struct stat status {};
    if (lstat(fileURL_.c_str(), &status) != 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != expectedUserID_ || (status.st_mode & 0077) != 0) {
        throw VoiceNoteRecoveryStoreError(Case::invalidPermissions);
    }
}

void VoiceNoteRecoveryStore::syncExistingRecordFileMetadata() const {
    platform::FileDescriptor descriptor(open(fileURL_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.valid()) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    struct stat status {};
    if (fstat(descriptor.get(), &status) != 0 || status.st_uid != expectedUserID_ || !S_ISREG(status.st_mode) ||
        (status.st_mode & 0077) != 0) {
        throw VoiceNoteRecoveryStoreError(Case::invalidPermissions);
    }
    excludeFromBackup(fileURL_);
    syncFile(descriptor.get());
}

void VoiceNoteRecoveryStore::persist(const PendingVoiceNoteRecoveryRecord& record, const VoiceNoteRecoverySessionLease& lease) {
    validate(lease);
    record.validate();
    withMutationLock([&] {
        const auto makeExistingDurable = [this] {
            syncExistingRecordFileMetadata();
            validateOwnerOnlyPermissions();
            syncRecoveryHierarchy();
        };
        if (const auto pending = loadUnlocked()) {
            if (*pending != record) {
                throw VoiceNoteRecoveryStoreError(Case::conflictingRecord);
            }
            makeExistingDurable();
            return;
        }
        ensureRecoveryFolder();
        hooks_.beforePersist();
        const std::string data = record.encoded();
        if (static_cast<std::int64_t>(data.size()) > maximumTranscriptRecordBytes) {
            throw VoiceNoteRecoveryStoreError(Case::oversizedRecord);
        }
        try {
            DiagnosticArtifactSecurity::atomicCreate(data, fileURL_, expectedUserID_, true, hooks_.backupExcluder, hooks_.fileSync);
        } catch (const DiagnosticArtifactError& error) {
            if (!error.isSystemCall(EEXIST)) {
                throw;
            }
            // Written meanwhile (by an earlier attempt whose syncs did not finish): equal is done.
            if (loadUnlocked() != record) {
                throw VoiceNoteRecoveryStoreError(Case::conflictingRecord);
            }
            makeExistingDurable();
            return;
        }
        validateOwnerOnlyPermissions();
        syncRecoveryHierarchy();
    });
}

std::optional<PendingVoiceNoteRecoveryRecord> VoiceNoteRecoveryStore::load(const VoiceNoteRecoverySessionLease& lease) {
    validate(lease);
    return withMutationLock([this] { return loadUnlocked(); });
}

void VoiceNoteRecoveryStore::remove(const std::string& recoveryKey, const std::string& payloadSHA256,
                                    const VoiceNoteRecoverySessionLease& lease) {
    validate(lease);
    withMutationLock([&] {
        const auto matches = [&](const PendingVoiceNoteRecoveryRecord& pending) {
            return pending.recoveryKey == recoveryKey && pending.payloadSHA256 == payloadSHA256;
        };
        auto pending = loadUnlocked();
        if (!pending) {
            syncRecoveryHierarchyIfPresent();
            return;
        }
        if (!matches(*pending)) {
            throw VoiceNoteRecoveryStoreError(Case::conflictingRecord);
        }
        hooks_.beforeRemove();
        pending = loadUnlocked();
        if (!pending) {
            syncRecoveryHierarchyIfPresent();
            return;
        }
        if (!matches(*pending)) {
            throw VoiceNoteRecoveryStoreError(Case::conflictingRecord);
        }
        if (unlink(fileURL_.c_str()) == 0) {
            syncRecoveryHierarchy();
        } else if (errno == ENOENT) {
            syncRecoveryHierarchyIfPresent();
        } else {
            throw DiagnosticArtifactError::systemCall(errno);
        }
    });
}

}  // namespace tandrel
