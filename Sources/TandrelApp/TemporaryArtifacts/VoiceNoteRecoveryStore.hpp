#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactSecurity.hpp"
#include "TandrelApp/TemporaryArtifacts/PendingVoiceNoteAudioRecoveryRecord.hpp"
#include "TandrelApp/TemporaryArtifacts/PendingVoiceNoteRecoveryRecord.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/FileLease.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoverySessionLease.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Injection points of the store. The four `before` hooks run just before the transcript record is
// written or removed, when the audio is armed and before the pending audio is removed; a hook
// that throws aborts its operation. Empty members take the defaults.
struct VoiceNoteRecoveryStoreHooks {
    std::function<void()> beforePersist;
    std::function<void()> beforeRemove;
    std::function<void()> beforeAudioPersist;
    std::function<void()> beforeAudioRemove;
    DiagnosticArtifactSecurity::BackupExcluder backupExcluder;  // default: nothing (Linux has no backup attribute)
    std::function<void(const std::filesystem::path&, uid_t)> directorySync;  // default: syncDirectory
    DiagnosticArtifactSecurity::FileSync fileSync;                           // default: fsync
};

// The crash-safe store from which an interrupted voice note is recovered: in the private folder
// "voice-note-recovery" of the support directory it keeps the pending transcript ("pending.json")
// and the pending audio's record ("pending-audio.json") with, once secured, a private copy of the
// audio ("pending-<key>.wav"). One process at a time owns it through a session lease (a
// non-blocking flock on ".session.lock"); every record operation runs under the mutation lock (a
// blocking flock on ".mutation.lock"), and within this process each lock path is held by at most
// one lease or operation, so a nested operation fails with ownerBusy instead of waiting.
// Records are validated on every read and before every write, and written through a synced
// temporary file, a rename that never replaces, and synced folders. Synchronous, blocking file
// work; use it from one thread (the main thread in the application).
class VoiceNoteRecoveryStore {
public:
    enum class FixedWAVSizeState { exact, placeholder };

    // An open file pinned by its canonical path, device, inode and size.
    struct BasicFileIdentity {
        std::filesystem::path url;
        platform::FileDescriptor descriptor;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t byteCount = 0;
    };
    struct AudioIdentity : BasicFileIdentity {
        std::string audioSHA256;
    };

    static constexpr std::int64_t maximumTranscriptRecordBytes = 8388608;
    static constexpr std::int64_t maximumAudioRecordBytes = 65536;
    // How old a record's staging file (".<name>.<UUID>.tmp") must be before acquireSessionLease
    // removes it, in seconds.
    static constexpr double stagingLeftoverGracePeriod = 3600;

    // Creates nothing. `trustedTemporaryRoot` is the folder under which the recorders' files may
    // lie (the temporary artifact manager's installation folder).
    VoiceNoteRecoveryStore(const std::filesystem::path& supportDirectory, const std::filesystem::path& trustedTemporaryRoot,
                           uid_t expectedUserID, VoiceNoteRecoveryStoreHooks hooks = {});
    VoiceNoteRecoveryStore(const VoiceNoteRecoveryStore&) = delete;
    VoiceNoteRecoveryStore& operator=(const VoiceNoteRecoveryStore&) = delete;

    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }
    const std::filesystem::path& sessionLockURL() const noexcept { return sessionLockURL_; }
    const std::filesystem::path& mutationLockURL() const noexcept { return mutationLockURL_; }
    const std::filesystem::path& audioRecordURL() const noexcept { return audioRecordURL_; }
    const std::filesystem::path& trustedTemporaryRoot() const noexcept { return trustedTemporaryRoot_; }
    std::filesystem::path recoveryDirectory() const { return fileURL_.parent_path(); }

    // --- Ownership and the transcript record.

    // ownerBusy when another process or a live lease of this process holds it. Removes the records'
    // staging files older than stagingLeftoverGracePeriod.
    std::shared_ptr<VoiceNoteRecoverySessionLease> acquireSessionLease();
    // invalidLease unless `lease` is a live lease of this store on a private lock file.
    void validate(const VoiceNoteRecoverySessionLease& lease) const;
    // Makes `record` the durable pending transcript; idempotent for an equal record,
    // conflictingRecord for a different one.
    void persist(const PendingVoiceNoteRecoveryRecord& record, const VoiceNoteRecoverySessionLease& lease);
    std::optional<PendingVoiceNoteRecoveryRecord> load(const VoiceNoteRecoverySessionLease& lease);
    // Deletes the pending transcript if it is the one named; succeeds when nothing is pending.
    void remove(const std::string& recoveryKey, const std::string& payloadSHA256, const VoiceNoteRecoverySessionLease& lease);

    // Runs `body` under the mutation lock and returns its value.
    template <typename Body>
    auto withMutationLock(Body&& body) {
        const MutationLockHold hold = holdMutationLock();
        return body();
    }

    void syncRecoveryHierarchy() const;
    void syncRecoveryHierarchyIfPresent() const;
    static void syncDirectory(const std::filesystem::path& directory, uid_t expectedUserID);

    // --- The audio of the voice note, carried to a private copy one crash-safe step at a time.

    // Before the recorder halts: records the file in state preHalt (or refreshes that record).
    PendingVoiceNoteAudioRecoveryRecord armAudioBeforeHalt(const std::filesystem::path& url, const std::string& recoveryKey,
                                                           Date startedAt, Date haltRequestedAt,
                                                           const VoiceNoteRecoverySessionLease& lease);
    // After the recorder stopped: completes the header, hashes, copies and returns the finalized record.
    PendingVoiceNoteAudioRecoveryRecord finalizeAudioAfterHalt(const std::filesystem::path& url, const std::string& recoveryKey,
                                                               Date endedAt, const VoiceNoteRecoverySessionLease& lease);
    // The pending audio record completed as far as possible, or nothing. With `allowMissingAudio`
    // a record whose file has vanished is returned unchanged.
    std::optional<PendingVoiceNoteAudioRecoveryRecord> loadPendingAudio(const VoiceNoteRecoverySessionLease& lease,
                                                                        bool allowMissingAudio);
    // Once the transcript is durable: deletes exactly the recorded audio, then its record.
    void removePendingAudioAfterTextDurable(const std::string& recoveryKey, const VoiceNoteRecoverySessionLease& lease);

    // --- File checks of the audio, also used by the dictation coordinator.

    static void validateAudioDates(const std::string& recoveryKey, Date startedAt, Date endedAt);
    void requirePreHaltIdentity(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    void requireAudioIdentity(const PendingVoiceNoteAudioRecoveryRecord& record, bool allowMissing) const;
    std::filesystem::path finalizedAudioURL(const std::string& recoveryKey) const;
    static std::filesystem::path deletionQuarantineURL(const PendingVoiceNoteAudioRecoveryRecord& record);
    static Date normalizedAudioDate(Date date);

private:
    class MutationLockHold {
    public:
        MutationLockHold(platform::FileLease lease, std::string path) : lease_(std::move(lease)), path_(std::move(path)) {}
        ~MutationLockHold();
        MutationLockHold(const MutationLockHold&) = delete;
        MutationLockHold& operator=(const MutationLockHold&) = delete;

    private:
        std::optional<platform::FileLease> lease_;
        std::string path_;
    };

    MutationLockHold holdMutationLock();
    void ensureRecoveryFolder() const;
    platform::FileDescriptor openLockFile(const std::filesystem::path& path) const;

    // Transcript record (VoiceNoteRecoveryStoreTranscript.cpp).
    std::optional<PendingVoiceNoteRecoveryRecord> loadUnlocked() const;
    void validateOwnerOnlyPermissions() const;
    void syncExistingRecordFileMetadata() const;

    // Audio flow (VoiceNoteRecoveryStoreAudioFlow.cpp).
    std::optional<PendingVoiceNoteAudioRecoveryRecord> loadAudioRecordUnlocked() const;
    void publishAudioRecord(const PendingVoiceNoteAudioRecoveryRecord& record, bool replacing) const;
    PendingVoiceNoteAudioRecoveryRecord refreshPreHaltArm(const PendingVoiceNoteAudioRecoveryRecord& record, Date haltRequestedAt) const;
    PendingVoiceNoteAudioRecoveryRecord finishPreHaltAudio(const PendingVoiceNoteAudioRecoveryRecord& record,
                                                           const std::filesystem::path& sourceURL, Date endedAt,
                                                           bool mayExtendEndedAtToAudio) const;
    PendingVoiceNoteAudioRecoveryRecord finishAudioArming(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    PendingVoiceNoteAudioRecoveryRecord finishAudioPromotion(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    PendingVoiceNoteAudioRecoveryRecord adoptPublishedAudio(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    PendingVoiceNoteAudioRecoveryRecord recordForFinalizedAudio(const std::filesystem::path& url,
                                                                const PendingVoiceNoteAudioRecoveryRecord& from) const;
    void publishStagedCopy(const std::filesystem::path& staging, int descriptor, const std::filesystem::path& finalized) const;

    // Audio file security (VoiceNoteRecoveryStoreAudioFiles.cpp).
    // The path with its folder's links resolved; the last component is kept, never followed.
    static std::filesystem::path canonicalURL(const std::filesystem::path& path);
    std::filesystem::path trustedRoot(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    void requireContainedPath(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    BasicFileIdentity basicFileIdentity(const std::filesystem::path& url, const std::filesystem::path& requiredRoot, bool writable) const;
    AudioIdentity audioIdentity(const std::filesystem::path& url, const std::filesystem::path& requiredRoot) const;
    static FixedWAVSizeState inspectFixedWAV(int descriptor, std::int64_t byteCount);
    static void finalizeFixedWAVHeaderIfNeeded(int descriptor, std::int64_t byteCount);
    static void validateAudioTiming(std::int64_t byteCount, Date startedAt, Date endedAt);
    static std::string sha256(int descriptor);
    static void copyBytes(int source, int destination);
    void syncContainedHierarchy(const std::filesystem::path& folder) const;
    void syncAudioParent(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    static bool entryExists(const std::filesystem::path& url);
    static void requireUnchangedEntry(const BasicFileIdentity& identity, const std::filesystem::path& url);
    bool audioEntryIsMissing(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    BasicFileIdentity deletionIdentity(const std::filesystem::path& url, const PendingVoiceNoteAudioRecoveryRecord& record) const;
    bool removeExactAudioIfPresent(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    void syncFile(int descriptor) const;
    void excludeFromBackup(const std::filesystem::path& path) const;

    std::filesystem::path fileURL_;
    std::filesystem::path sessionLockURL_;
    std::filesystem::path mutationLockURL_;
    std::filesystem::path audioRecordURL_;
    std::filesystem::path trustedTemporaryRoot_;
    std::string storeID_;
    uid_t expectedUserID_;
    VoiceNoteRecoveryStoreHooks hooks_;
};

}  // namespace tandrel
