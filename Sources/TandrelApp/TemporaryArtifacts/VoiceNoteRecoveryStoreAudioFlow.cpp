// The audio of a pending voice note, carried by VoiceNoteRecoveryStore from the recorder's
// temporary WAV file to a private copy in the recovery folder. Each step verifies the file
// against the last record, makes the file durable, then writes the next record; a crash at any
// point leaves a record from which the next load finishes the remaining steps.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Files/Files.hpp"
#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStore.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStoreError.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Case = VoiceNoteRecoveryStoreError::Case;
using State = PendingVoiceNoteAudioState;
using Record = PendingVoiceNoteAudioRecoveryRecord;

fs::path stagingURL(const fs::path& finalized) { return finalized.parent_path() / ("." + finalized.filename().string() + ".promoting"); }

Date secondsAfter(Date start, double seconds) { return dateFromSecondsSince1970(secondsSince1970(start) + seconds); }

}  // namespace

std::optional<Record> VoiceNoteRecoveryStore::loadAudioRecordUnlocked() const {
    const auto size = DiagnosticArtifactSecurity::fileSizeIfPresent(audioRecordURL_, expectedUserID_);
    if (!size) {
        return std::nullopt;
    }
    if (*size > maximumAudioRecordBytes) {
        throw VoiceNoteRecoveryStoreError(Case::oversizedRecord);
    }
    const auto data = DiagnosticArtifactSecurity::readIfPresent(audioRecordURL_, expectedUserID_);
    if (!data || data->empty()) {
        throw VoiceNoteRecoveryStoreError(Case::oversizedRecord);  // present but unreadable as a record: never counts as absent
    }
    auto record = Record::decoded(*data);
    record.validate();
    requireContainedPath(record);
    return record;
}

void VoiceNoteRecoveryStore::publishAudioRecord(const Record& record, bool replacing) const {
    record.validate();
    const std::string data = record.encoded();
    if (static_cast<std::int64_t>(data.size()) > maximumAudioRecordBytes) {
        throw VoiceNoteRecoveryStoreError(Case::oversizedRecord);
    }
    if (replacing) {
        DiagnosticArtifactSecurity::atomicReplace(data, audioRecordURL_, expectedUserID_, true, hooks_.backupExcluder, hooks_.fileSync);
    } else {
        DiagnosticArtifactSecurity::atomicCreate(data, audioRecordURL_, expectedUserID_, true, hooks_.backupExcluder, hooks_.fileSync);
    }
    syncRecoveryHierarchy();
}

Record VoiceNoteRecoveryStore::armAudioBeforeHalt(const fs::path& url, const std::string& recoveryKey, Date startedAt,
                                                  Date haltRequestedAt, const VoiceNoteRecoverySessionLease& lease) {
    validate(lease);
    validateAudioDates(recoveryKey, startedAt, haltRequestedAt);
    return withMutationLock([&] {
        ensureRecoveryFolder();
        hooks_.beforeAudioPersist();
        const Date start = normalizedAudioDate(startedAt);
        const Date halt = normalizedAudioDate(haltRequestedAt);
        const auto existing = loadAudioRecordUnlocked();
        if (!existing) {
            const BasicFileIdentity file = basicFileIdentity(url, trustedTemporaryRoot_, false);
            inspectFixedWAV(file.descriptor.get(), file.byteCount);  // a placeholder header is fine here
            validateAudioTiming(file.byteCount, start, halt);
            syncFile(file.descriptor.get());
            syncContainedHierarchy(file.url.parent_path());
            const Record record = Record::make(recoveryKey, State::preHalt, file.url.string(), file.device, file.inode,
                                               file.byteCount, "", start, halt);
            publishAudioRecord(record, false);
            return record;
        }
        if (existing->recoveryKey != recoveryKey || existing->startedAt != start || existing->audioPath != canonicalURL(url).string()) {
            throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
        }
        if (existing->state == State::preHalt) {
            if (halt < existing->endedAt) {
                throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
            }
            return refreshPreHaltArm(*existing, halt);
        }
        if (existing->endedAt != halt) {
            throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
        }
        requireAudioIdentity(*existing, false);
        return *existing;
    });
}

Record VoiceNoteRecoveryStore::refreshPreHaltArm(const Record& record, Date haltRequestedAt) const {
    const BasicFileIdentity file = basicFileIdentity(record.audioPath, trustedTemporaryRoot_, false);
    if (file.device != record.device || file.inode != record.inode || file.byteCount < record.byteCount) {
        throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
    }
    inspectFixedWAV(file.descriptor.get(), file.byteCount);
    validateAudioTiming(file.byteCount, record.startedAt, haltRequestedAt);
    syncFile(file.descriptor.get());
    syncContainedHierarchy(file.url.parent_path());
    const Record refreshed = Record::make(record.recoveryKey, State::preHalt, record.audioPath, record.device, record.inode,
                                          file.byteCount, "", record.startedAt, normalizedAudioDate(haltRequestedAt));
    if (refreshed == record) {
        return record;
    }
    publishAudioRecord(refreshed, true);
    return refreshed;
}

Record VoiceNoteRecoveryStore::finalizeAudioAfterHalt(const fs::path& url, const std::string& recoveryKey, Date endedAt,
                                                      const VoiceNoteRecoverySessionLease& lease) {
    validate(lease);
    return withMutationLock([&] {
        const auto record = loadAudioRecordUnlocked();
        if (!record || record->recoveryKey != recoveryKey) {
            throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);  // the audio must have been armed first
        }
        validateAudioDates(recoveryKey, record->startedAt, endedAt);
        const Date end = normalizedAudioDate(endedAt);
        switch (record->state) {
            case State::preHalt:
                if (end < record->endedAt) {
                    throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
                }
                return finishPreHaltAudio(*record, url, endedAt, false);
            case State::armed:
                if (record->endedAt != end || record->audioPath != canonicalURL(url).string()) {
                    throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
                }
                return finishAudioArming(*record);
            case State::promoting:
                if (record->endedAt != end) {
                    throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
                }
                return finishAudioPromotion(*record);
            case State::finalized:
                if (record->endedAt != end) {
                    throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
                }
                requireAudioIdentity(*record, false);
                return *record;
        }
        throw VoiceNoteRecoveryStoreError(Case::invalidAudioRecord);
    });
}

Record VoiceNoteRecoveryStore::finishPreHaltAudio(const Record& record, const fs::path& sourceURL, Date endedAt,
                                                  bool mayExtendEndedAtToAudio) const {
    if (record.state != State::preHalt) {
        throw VoiceNoteRecoveryStoreError(Case::invalidAudioRecord);
    }
    const BasicFileIdentity file = basicFileIdentity(sourceURL, trustedTemporaryRoot_, true);
    if (file.url.string() != record.audioPath || file.device != record.device || file.inode != record.inode ||
        file.byteCount < record.byteCount) {
        throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
    }
    finalizeFixedWAVHeaderIfNeeded(file.descriptor.get(), file.byteCount);
    Date end = endedAt;
    const Date audioEnd = secondsAfter(record.startedAt, static_cast<double>(file.byteCount - 44) / 32000.0);
    if (mayExtendEndedAtToAudio && audioEnd >= end) {
        end = audioEnd;
    }
    validateAudioTiming(file.byteCount, record.startedAt, end);
    syncFile(file.descriptor.get());
    syncContainedHierarchy(file.url.parent_path());
    const Record armed = Record::make(record.recoveryKey, State::armed, record.audioPath, record.device, record.inode,
                                      file.byteCount, "", normalizedAudioDate(record.startedAt), normalizedAudioDate(end));
    publishAudioRecord(armed, true);
    return finishAudioArming(armed);
}

Record VoiceNoteRecoveryStore::finishAudioArming(const Record& record) const {
    if (record.state != State::armed) {
        throw VoiceNoteRecoveryStoreError(Case::invalidAudioRecord);
    }
    const BasicFileIdentity file = basicFileIdentity(record.audioPath, trustedTemporaryRoot_, false);
    if (file.device != record.device || file.inode != record.inode || file.byteCount != record.byteCount) {
        throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
    }
    if (inspectFixedWAV(file.descriptor.get(), file.byteCount) != FixedWAVSizeState::exact) {
        throw VoiceNoteRecoveryStoreError(Case::invalidAudioRecord);
    }
    validateAudioTiming(file.byteCount, record.startedAt, record.endedAt);
    const Record promoting = Record::make(record.recoveryKey, State::promoting, record.audioPath, record.device, record.inode,
                                          record.byteCount, sha256(file.descriptor.get()), normalizedAudioDate(record.startedAt),
                                          normalizedAudioDate(record.endedAt));
    publishAudioRecord(promoting, true);
    return finishAudioPromotion(promoting);
}

void VoiceNoteRecoveryStore::publishStagedCopy(const fs::path& staging, int descriptor, const fs::path& finalized) const {
    excludeFromBackup(staging);
    syncFile(descriptor);
    DiagnosticArtifactError::reporting([&] { platform::Files::renameNoReplace(staging, finalized); });
}

Record VoiceNoteRecoveryStore::finishAudioPromotion(const Record& record) const {
    if (record.state != State::promoting) {
        throw VoiceNoteRecoveryStoreError(Case::invalidAudioRecord);
    }
    const fs::path finalized = finalizedAudioURL(record.recoveryKey);
    if (entryExists(finalized)) {
        return adoptPublishedAudio(record);
    }
    const AudioIdentity source = audioIdentity(record.audioPath, trustedTemporaryRoot_);
    if (source.device != record.device || source.inode != record.inode || source.byteCount != record.byteCount ||
        source.audioSHA256 != record.audioSHA256) {
        throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
    }
    const fs::path staging = stagingURL(finalized);
    if (entryExists(staging)) {
        // An earlier promotion stopped halfway: a complete copy is published, anything else redone.
        BasicFileIdentity staged = basicFileIdentity(staging, recoveryDirectory(), false);
        bool complete = false;
        try {
            complete = staged.byteCount == record.byteCount &&
                       inspectFixedWAV(staged.descriptor.get(), staged.byteCount) == FixedWAVSizeState::exact &&
                       sha256(staged.descriptor.get()) == record.audioSHA256;
        } catch (const std::exception&) {
            complete = false;
        }
        if (complete) {
            publishStagedCopy(staging, staged.descriptor.get(), finalized);
            syncRecoveryHierarchy();
            return adoptPublishedAudio(record);
        }
        requireUnchangedEntry(staged, staging);
        if (unlink(staging.c_str()) != 0) {
            throw DiagnosticArtifactError::systemCall(errno);
        }
        syncRecoveryHierarchy();
    }
    platform::FileDescriptor copy = DiagnosticArtifactError::reporting(
        [&] { return platform::Files::open(staging, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600); });
    try {
        DiagnosticArtifactError::reporting([&] { platform::Files::changeMode(copy.get(), 0600, staging); });
        copyBytes(source.descriptor.get(), copy.get());
        publishStagedCopy(staging, copy.get(), finalized);
    } catch (...) {
        copy.reset();
        if (unlink(staging.c_str()) == 0) {
            try {
                syncRecoveryHierarchy();
            } catch (const std::exception&) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    copy.reset();
    syncRecoveryHierarchy();
    const Record final = recordForFinalizedAudio(finalized, record);
    if (final.byteCount != record.byteCount || final.audioSHA256 != record.audioSHA256) {
        throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
    }
    if (removeExactAudioIfPresent(record)) {
        syncContainedHierarchy(fs::path(record.audioPath).parent_path());
    }
    publishAudioRecord(final, true);
    return final;
}

Record VoiceNoteRecoveryStore::adoptPublishedAudio(const Record& record) const {
    const Record final = recordForFinalizedAudio(finalizedAudioURL(record.recoveryKey), record);
    if (final.byteCount != record.byteCount || final.audioSHA256 != record.audioSHA256) {
        throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
    }
    if (record.state != State::finalized && removeExactAudioIfPresent(record)) {
        syncContainedHierarchy(fs::path(record.audioPath).parent_path());
    }
    publishAudioRecord(final, true);
    return final;
}

Record VoiceNoteRecoveryStore::recordForFinalizedAudio(const fs::path& url, const Record& from) const {
    const AudioIdentity file = audioIdentity(url, recoveryDirectory());
    validateAudioTiming(file.byteCount, from.startedAt, from.endedAt);
    return Record::make(from.recoveryKey, State::finalized, file.url.string(), file.device, file.inode, file.byteCount,
                        file.audioSHA256, normalizedAudioDate(from.startedAt), normalizedAudioDate(from.endedAt));
}

std::optional<Record> VoiceNoteRecoveryStore::loadPendingAudio(const VoiceNoteRecoverySessionLease& lease, bool allowMissingAudio) {
    validate(lease);
    return withMutationLock([&]() -> std::optional<Record> {
        const auto record = loadAudioRecordUnlocked();
        if (!record) {
            return std::nullopt;
        }
        if (record->state == State::promoting && entryExists(finalizedAudioURL(record->recoveryKey))) {
            return finishAudioPromotion(*record);
        }
        if (allowMissingAudio && audioEntryIsMissing(*record)) {
            return record;
        }
        switch (record->state) {
            case State::preHalt: return finishPreHaltAudio(*record, record->audioPath, record->endedAt, true);
            case State::armed: return finishAudioArming(*record);
            case State::promoting: return finishAudioPromotion(*record);
            case State::finalized: requireAudioIdentity(*record, allowMissingAudio); return record;
        }
        throw VoiceNoteRecoveryStoreError(Case::invalidAudioRecord);
    });
}

void VoiceNoteRecoveryStore::removePendingAudioAfterTextDurable(const std::string& recoveryKey,
                                                                const VoiceNoteRecoverySessionLease& lease) {
    validate(lease);
    withMutationLock([&] {
        const auto record = loadAudioRecordUnlocked();
        if (!record) {
            syncRecoveryHierarchyIfPresent();
            return;
        }
        if (record->recoveryKey != recoveryKey) {
            throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
        }
        hooks_.beforeAudioRemove();
        const auto requireUnchanged = [&] {
            if (loadAudioRecordUnlocked() != record) {
                throw VoiceNoteRecoveryStoreError(Case::conflictingAudioRecord);
            }
        };
        requireUnchanged();
        if (removeExactAudioIfPresent(*record)) {
            syncAudioParent(*record);
        }
        requireUnchanged();
        if (unlink(audioRecordURL_.c_str()) == 0) {
            syncRecoveryHierarchy();
        } else if (errno == ENOENT) {
            syncRecoveryHierarchyIfPresent();
        } else {
            throw DiagnosticArtifactError::systemCall(errno);
        }
    });
}

}  // namespace tandrel
