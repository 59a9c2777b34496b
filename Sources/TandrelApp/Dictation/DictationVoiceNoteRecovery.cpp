#include "TandrelApp/Dictation/DictationVoiceNoteRecovery.hpp"

#include <fcntl.h>

#include <utility>

#include "Platform/Files/Files.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/Dictation/StreamingDictationDiagnostics.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStoreError.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;
using StoreError = VoiceNoteRecoveryStoreError;

const Log& log() { return Log::app(); }

LogPublicField characters(const std::string& text) {
    return LogPublicField::count("characters", StreamingDictationDiagnostics::characterCount(text));
}

}  // namespace

DictationVoiceNoteRecovery::DictationVoiceNoteRecovery(VoiceNoteRecoveryStore& store,
                                                       DictationVoiceNoteRecoveryEnvironment& environment,
                                                       fs::path keptAudioDirectory)
    : store_(store), environment_(environment), keptAudioDirectory_(std::move(keptAudioDirectory)) {}

fs::path DictationVoiceNoteRecovery::defaultKeptAudioDirectory(const VoiceNoteRecoveryStore& store) {
    return store.recoveryDirectory().parent_path() / "Unfinished Voice Notes";
}

// --- The session lease.

void DictationVoiceNoteRecovery::ensureLease() {
    if (!lease_) {
        lease_ = store_.acquireSessionLease();
    }
}

const VoiceNoteRecoverySessionLease& DictationVoiceNoteRecovery::validatedLease() {
    if (!lease_) {
        throw StoreError(StoreError::Case::invalidLease);
    }
    store_.validate(*lease_);
    return *lease_;
}

void DictationVoiceNoteRecovery::releaseLeaseIfSettled() {
    if (!pending_ && std::holds_alternative<VoiceNoteAudioOwnership::None>(ownership_.value)) {
        lease_.reset();
    }
}

void DictationVoiceNoteRecovery::reportWriteFailure(std::exception_ptr error) {
    if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(error, DatabaseFailureContext::write)) {
        environment_.transitionDatabaseUnavailable(*reason);
    }
}

void DictationVoiceNoteRecovery::reportOwnershipFailure(std::exception_ptr error) {
    reportWriteFailure(error);
    log().publicError("voice_note_recovery_owner_unavailable");
}

// --- Start.

bool DictationVoiceNoteRecovery::prepareOwnershipForStart() {
    try {
        ensureLease();
        reconcilePending(false, false);
        reconcilePendingAudio(false);
    } catch (...) {
        reportOwnershipFailure(std::current_exception());
        return false;
    }
    if (!pending_ && std::holds_alternative<VoiceNoteAudioOwnership::Durable>(ownership_.value)) {
        // No note runs now, so audio without a staged text belongs to a stop that ended without
        // one: it must not refuse this note.
        try {
            releaseUnfinishedAudio();
        } catch (...) {
            log().publicError("voice_note_unfinished_audio_release_failed");
        }
    }
    return !pending_ && std::holds_alternative<VoiceNoteAudioOwnership::None>(ownership_.value);
}

// --- Halt hooks.

bool DictationVoiceNoteRecovery::armAudioBeforeHalt(const fs::path& url, const std::string& recoveryKey, Date startedAt,
                                                    Date haltRequestedAt) {
    ownership_.value = VoiceNoteAudioOwnership::Source{recoveryKey, url, startedAt, haltRequestedAt};
    try {
        ensureLease();
        const VoiceNoteRecoverySessionLease& lease = validatedLease();
        VoiceNoteRecoveryStore::validateAudioDates(recoveryKey, startedAt, haltRequestedAt);
        ownership_.value =
            VoiceNoteAudioOwnership::Durable{store_.armAudioBeforeHalt(url, recoveryKey, startedAt, haltRequestedAt, lease)};
    } catch (...) {
        log().publicError("voice_note_audio_pre_halt_arm_failed");
        return false;
    }
    log().publicNotice("voice_note_audio_pre_halt_armed");
    return true;
}

void DictationVoiceNoteRecovery::finalizeAudioAfterHalt(const fs::path& url, const std::string& recoveryKey, Date startedAt,
                                                        Date endedAt) {
    ownership_.value = VoiceNoteAudioOwnership::Source{recoveryKey, url, startedAt, endedAt};
    try {
        ensureLease();
        const VoiceNoteRecoverySessionLease& lease = validatedLease();
        ownership_.value = VoiceNoteAudioOwnership::Durable{store_.finalizeAudioAfterHalt(url, recoveryKey, endedAt, lease)};
    } catch (...) {
        log().publicError("voice_note_finalized_audio_stage_failed");
        return;
    }
    log().publicNotice("voice_note_finalized_audio_staged");
}

// --- The transcript.

std::optional<std::int64_t> DictationVoiceNoteRecovery::persistStoppedTranscript(const std::string& text, double durationSeconds,
                                                                                Date startedAt, Date endedAt,
                                                                                std::optional<UUID> sessionID) {
    if (text.empty()) {
        return std::nullopt;
    }
    if (!environment_.isVoiceNoteOutput()) {
        if (!environment_.isDatabaseAvailable() || !environment_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
            return std::nullopt;
        }
        try {
            return environment_.dictationStore().insertDictation(text, durationSeconds, "", "dictation", startedAt, endedAt);
        } catch (...) {
            log().publicError("store_write_failed");
            reportWriteFailure(std::current_exception());
            return std::nullopt;
        }
    }

    try {
        ensureLease();
        reconcilePending(false, true);
    } catch (...) {
        reportOwnershipFailure(std::current_exception());
        return std::nullopt;
    }
    if (pending_ || !lease_) {
        log().publicError("voice_note_recovery_owner_conflict");
        return std::nullopt;
    }

    PendingVoiceNoteRecoveryRecord record;
    record.recoveryKey = sessionID ? sessionID->lowercaseText() : UUID::random().lowercaseText();
    record.transcript = text;
    record.durationSeconds = durationSeconds;
    record.startedAt = PendingVoiceNoteRecoveryRecord::millisecondPrecision(startedAt);
    record.endedAt = PendingVoiceNoteRecoveryRecord::millisecondPrecision(endedAt);
    record.payloadSHA256 = PendingVoiceNoteRecoveryRecord::payloadDigest(record.recoveryKey, record.transcript,
                                                                         record.durationSeconds, record.startedAt, record.endedAt)
                               .value_or("");
    pending_ = record;
    pendingIsDurable_ = false;

    try {
        store_.persist(record, validatedLease());
        pendingIsDurable_ = true;
        log().publicNotice("voice_note_recovery_staged", {characters(text)});
    } catch (...) {
        log().publicError("voice_note_recovery_stage_failed");
    }
    if (pendingIsDurable_) {
        try {
            settleAudioAfterTextDurable(record.recoveryKey);
        } catch (...) {
            log().publicError("voice_note_audio_cleanup_deferred");
        }
    }

    if (!environment_.isDatabaseAvailable() || !environment_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return std::nullopt;
    }
    std::int64_t rowID = 0;
    try {
        rowID = environment_.dictationStore().insertRecoveredVoiceNote(record.recoveryKey, record.payloadSHA256, record.transcript,
                                                                       record.durationSeconds, {record.startedAt, record.endedAt});
    } catch (...) {
        log().publicError("store_write_failed");
        reportWriteFailure(std::current_exception());
        return std::nullopt;
    }
    pendingIsDurable_ = true;
    try {
        settleAudioAfterTextDurable(record.recoveryKey);
    } catch (...) {
        log().publicError("voice_note_audio_cleanup_deferred");
        return rowID;
    }
    try {
        store_.remove(record.recoveryKey, record.payloadSHA256, validatedLease());
    } catch (...) {
        log().publicError("voice_note_recovery_cleanup_deferred");
        return rowID;
    }
    pending_.reset();
    releaseLeaseIfSettled();
    return rowID;
}

void DictationVoiceNoteRecovery::settleAudioAfterTextDurable(const std::string& recoveryKey) {
    if (!lease_) {
        throw StoreError(StoreError::Case::invalidLease);
    }
    if (std::holds_alternative<VoiceNoteAudioOwnership::Source>(ownership_.value)) {
        reconcilePendingAudio(false);
    }
    if (std::holds_alternative<VoiceNoteAudioOwnership::None>(ownership_.value)) {
        if (auto record = store_.loadPendingAudio(validatedLease(), true)) {
            ownership_.value = VoiceNoteAudioOwnership::Durable{std::move(*record)};
        }
    }
    if (std::holds_alternative<VoiceNoteAudioOwnership::None>(ownership_.value)) {
        return;
    }
    if (ownership_.recoveryKey() != recoveryKey) {
        throw StoreError(StoreError::Case::conflictingAudioRecord);
    }
    store_.removePendingAudioAfterTextDurable(recoveryKey, validatedLease());
    ownership_.value = VoiceNoteAudioOwnership::None{};
}

void DictationVoiceNoteRecovery::reconcilePending(bool releaseLeaseWhenSettled, bool allowInFlightWithoutPending) {
    if (!lease_) {
        throw StoreError(StoreError::Case::invalidLease);
    }
    if (!pending_) {
        if (auto record = store_.load(validatedLease())) {
            pending_ = std::move(*record);
            pendingIsDurable_ = true;
        } else {
            if (environment_.isVoiceNoteOutput() && environment_.isStreamingSessionRunning() && !allowInFlightWithoutPending) {
                throw StoreError(StoreError::Case::finalizationInProgress);
            }
            if (releaseLeaseWhenSettled) {
                releaseLeaseIfSettled();
            }
            return;
        }
    }
    const PendingVoiceNoteRecoveryRecord record = *pending_;
    environment_.dictationStore().insertRecoveredVoiceNote(record.recoveryKey, record.payloadSHA256, record.transcript,
                                                           record.durationSeconds, {record.startedAt, record.endedAt});
    pendingIsDurable_ = true;
    settleAudioAfterTextDurable(record.recoveryKey);
    store_.remove(record.recoveryKey, record.payloadSHA256, validatedLease());
    pending_.reset();
    if (releaseLeaseWhenSettled) {
        releaseLeaseIfSettled();
    }
    log().publicNotice("voice_note_recovery_reconciled", {characters(record.transcript)});
}

void DictationVoiceNoteRecovery::checkAudioFile(const PendingVoiceNoteAudioRecoveryRecord& record) const {
    if (record.state == PendingVoiceNoteAudioState::preHalt) {
        store_.requirePreHaltIdentity(record);
    } else {
        store_.requireAudioIdentity(record, false);
    }
}

void DictationVoiceNoteRecovery::reconcilePendingAudio(bool databasePreparedForRecovery) {
    if (!lease_) {
        throw StoreError(StoreError::Case::invalidLease);
    }
    if (const auto* source = std::get_if<VoiceNoteAudioOwnership::Source>(&ownership_.value)) {
        const VoiceNoteAudioOwnership::Source owned = *source;
        VoiceNoteRecoveryStore::validateAudioDates(owned.recoveryKey, owned.startedAt, owned.endedAt);
        store_.armAudioBeforeHalt(owned.url, owned.recoveryKey, owned.startedAt, owned.endedAt, validatedLease());
        ownership_.value = VoiceNoteAudioOwnership::Durable{
            store_.finalizeAudioAfterHalt(owned.url, owned.recoveryKey, owned.endedAt, validatedLease())};
    } else if (std::holds_alternative<VoiceNoteAudioOwnership::None>(ownership_.value)) {
        if (auto record = store_.loadPendingAudio(validatedLease(), true)) {
            ownership_.value = VoiceNoteAudioOwnership::Durable{std::move(*record)};
        }
    }
    const auto* durable = std::get_if<VoiceNoteAudioOwnership::Durable>(&ownership_.value);
    if (!durable) {
        return;
    }
    const PendingVoiceNoteAudioRecoveryRecord record = durable->record;
    if (pending_ && pending_->recoveryKey == record.recoveryKey) {
        checkAudioFile(record);  // that transcript's own reconciliation settles the audio
        return;
    }
    if (databasePreparedForRecovery || environment_.isDatabaseAvailable()) {
        if (environment_.dictationStore().committedVoiceNoteRecoveryPayloadSHA256(record.recoveryKey)) {
            settleAudioAfterTextDurable(record.recoveryKey);
            return;
        }
    }
    checkAudioFile(record);
}

// --- Audio without text.

fs::path DictationVoiceNoteRecovery::keepAudio(const PendingVoiceNoteAudioRecoveryRecord& record) const {
    platform::Files::makeFolder(keptAudioDirectory_, 0700);
    const fs::path kept = keptAudioDirectory_ / (record.recoveryKey + ".wav");
    if (platform::Files::linkStatus(kept)) {
        return kept;  // kept by an earlier attempt that ended before the store let go
    }
    const fs::path staging = keptAudioDirectory_ / ("." + record.recoveryKey + ".wav.tmp");
    std::error_code ignored;
    fs::remove(staging, ignored);
    {
        const platform::FileDescriptor source = platform::Files::open(record.audioPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const platform::FileDescriptor copy =
            platform::Files::open(staging, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        std::string buffer(1 << 16, '\0');
        for (;;) {
            const std::size_t count = platform::Files::readSome(source.get(), buffer.data(), buffer.size(), record.audioPath);
            if (count == 0) {
                break;
            }
            platform::Files::writeEverything(copy.get(), std::string_view(buffer.data(), count), staging);
        }
        platform::Files::sync(copy.get(), staging);
    }
    platform::Files::renameNoReplace(staging, kept);
    platform::Files::syncFolder(keptAudioDirectory_);
    return kept;
}

std::optional<fs::path> DictationVoiceNoteRecovery::releaseUnfinishedAudio() {
    if (environment_.isVoiceNoteOutput() && environment_.isStreamingSessionRunning()) {
        return std::nullopt;  // its text may still come
    }
    if (!lease_) {
        throw StoreError(StoreError::Case::invalidLease);
    }
    if (std::holds_alternative<VoiceNoteAudioOwnership::Source>(ownership_.value)) {
        reconcilePendingAudio(false);
    }
    const auto* durable = std::get_if<VoiceNoteAudioOwnership::Durable>(&ownership_.value);
    if (!durable || (pending_ && pending_->recoveryKey == durable->record.recoveryKey)) {
        return std::nullopt;
    }
    PendingVoiceNoteAudioRecoveryRecord record = durable->record;
    if (record.state != PendingVoiceNoteAudioState::finalized) {
        // Halted before the store finished it: finish it now, so the kept file is a whole WAV.
        record = store_.finalizeAudioAfterHalt(record.audioPath, record.recoveryKey, record.endedAt, validatedLease());
        ownership_.value = VoiceNoteAudioOwnership::Durable{record};
    }
    store_.requireAudioIdentity(record, false);
    const fs::path kept = keepAudio(record);
    store_.removePendingAudioAfterTextDurable(record.recoveryKey, validatedLease());
    ownership_.value = VoiceNoteAudioOwnership::None{};
    log().publicNotice("voice_note_unfinished_audio_released", {LogPublicField::bytes("bytes", record.byteCount)});
    releaseLeaseIfSettled();
    return kept;
}

// --- Start-up, clean-up and quit.

void DictationVoiceNoteRecovery::recoverAtStartup() {
    ensureLease();
    reconcilePending(false, false);
    reconcilePendingAudio(true);
    if (std::holds_alternative<VoiceNoteAudioOwnership::Durable>(ownership_.value)) {
        try {
            releaseUnfinishedAudio();
        } catch (...) {
            // The audio stays in the store and the next start tries again; the library opens anyway.
            log().publicError("voice_note_unfinished_audio_release_failed");
        }
    }
    releaseLeaseIfSettled();
}

std::set<std::string> DictationVoiceNoteRecovery::referencedAudioPaths() {
    ensureLease();
    std::set<std::string> paths;
    try {
        reconcilePendingAudio(false);
        if (const auto* source = std::get_if<VoiceNoteAudioOwnership::Source>(&ownership_.value)) {
            paths.insert(source->url.string());
        } else if (const auto* durable = std::get_if<VoiceNoteAudioOwnership::Durable>(&ownership_.value)) {
            checkAudioFile(durable->record);
            paths.insert(durable->record.audioPath);
        }
    } catch (...) {
        releaseLeaseIfSettled();
        throw;
    }
    releaseLeaseIfSettled();
    return paths;
}

bool DictationVoiceNoteRecovery::canTerminateApplicationSafely() const {
    if (std::holds_alternative<VoiceNoteAudioOwnership::Source>(ownership_.value)) {
        return false;
    }
    if (pending_) {
        return pendingIsDurable_;
    }
    if (lease_ && environment_.isVoiceNoteOutput()) {
        return !environment_.isStreamingSessionRunning();
    }
    return true;
}

}  // namespace tandrel
