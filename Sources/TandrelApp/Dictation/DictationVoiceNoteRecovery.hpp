#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "TandrelApp/Dictation/DictationVoiceNoteRecoveryEnvironment.hpp"
#include "TandrelApp/TemporaryArtifacts/PendingVoiceNoteRecoveryRecord.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteAudioOwnership.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStore.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoverySessionLease.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// Keeps a streaming Voice Note recoverable from the moment the microphone is asked to halt until
// its text is in the library, in a fixed order: the audio goes to the recovery store, then the
// transcript is staged there, then the text is inserted under the recovery key (which makes the
// insert idempotent), and only then are the audio and the record removed. After a crash at any
// point the next library start-up finishes the interrupted step.
//
// A Voice Note whose stop ended without a complete text leaves only its audio. Such audio would
// refuse every later streaming Voice Note; instead it is moved out of the store into
// `keptAudioDirectory` (named by its recovery key), logged as "voice_note_unfinished_audio_released",
// and the store is free again.
//
// The dictation coordinator owns one and calls it on the main thread; store calls are synchronous
// file work. Log lines go to the application category.
class DictationVoiceNoteRecovery {
public:
    DictationVoiceNoteRecovery(VoiceNoteRecoveryStore& store, DictationVoiceNoteRecoveryEnvironment& environment,
                               std::filesystem::path keptAudioDirectory);
    DictationVoiceNoteRecovery(const DictationVoiceNoteRecovery&) = delete;
    DictationVoiceNoteRecovery& operator=(const DictationVoiceNoteRecovery&) = delete;

    // The folder beside the store's where released audio goes: "Unfinished Voice Notes" in the
    // support directory.
    static std::filesystem::path defaultKeptAudioDirectory(const VoiceNoteRecoveryStore& store);

    // Before a streaming Voice Note starts: takes the lease and settles what an earlier note
    // left; true when nothing is pending. Failures are reported and answer false.
    bool prepareOwnershipForStart();
    // The controller's before-halt hook for a Voice Note: true when the halt may proceed.
    bool armAudioBeforeHalt(const std::filesystem::path& url, const std::string& recoveryKey, Date startedAt,
                            Date haltRequestedAt);
    // The after-halt hook: the file is retained whatever this achieves.
    void finalizeAudioAfterHalt(const std::filesystem::path& url, const std::string& recoveryKey, Date startedAt, Date endedAt);
    // A stop with a complete, trimmed text: the stored dictation's row id, or none.
    std::optional<std::int64_t> persistStoppedTranscript(const std::string& text, double durationSeconds, Date startedAt,
                                                         Date endedAt, std::optional<UUID> sessionID);

    void settleAudioAfterTextDurable(const std::string& recoveryKey);
    void reconcilePending(bool releaseLeaseWhenSettled, bool allowInFlightWithoutPending);
    void reconcilePendingAudio(bool databasePreparedForRecovery);
    void releaseLeaseIfSettled();
    void reportOwnershipFailure(std::exception_ptr error);

    // The audio of a Voice Note that has no text to go with it (its stop ended incomplete or
    // empty, or the process ended before the text was staged), moved to the kept folder; the
    // kept file, or none when there was no such audio. A note in flight is left alone. Throws
    // on a failed move, and the audio then stays in the store.
    std::optional<std::filesystem::path> releaseUnfinishedAudio();

    // The library start-up's recovery: inserts a staged transcript, settles or checks the audio,
    // releases audio without text, and lets the lease go. Throws what fails the start-up
    // attempt; a failed release only logs and keeps the audio in the store.
    void recoverAtStartup();

    // The audio files the store still needs, for clean-up code that must not delete them.
    std::set<std::string> referencedAudioPaths();
    // Quitting would lose nothing that is not durable.
    bool canTerminateApplicationSafely() const;

    // For the coordinator's state and tests.
    const std::optional<PendingVoiceNoteRecoveryRecord>& pendingRecovery() const noexcept { return pending_; }
    bool pendingRecoveryIsDurable() const noexcept { return pendingIsDurable_; }
    const VoiceNoteAudioOwnership& audioOwnership() const noexcept { return ownership_; }
    bool holdsSessionLease() const noexcept { return lease_ != nullptr; }

private:
    void ensureLease();
    const VoiceNoteRecoverySessionLease& validatedLease();
    void checkAudioFile(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    std::filesystem::path keepAudio(const PendingVoiceNoteAudioRecoveryRecord& record) const;
    void reportWriteFailure(std::exception_ptr error);

    VoiceNoteRecoveryStore& store_;
    DictationVoiceNoteRecoveryEnvironment& environment_;
    std::filesystem::path keptAudioDirectory_;
    std::optional<PendingVoiceNoteRecoveryRecord> pending_;
    bool pendingIsDurable_ = false;
    std::shared_ptr<VoiceNoteRecoverySessionLease> lease_;
    VoiceNoteAudioOwnership ownership_;
};

}  // namespace tandrel
