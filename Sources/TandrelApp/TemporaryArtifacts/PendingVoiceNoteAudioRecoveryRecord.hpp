#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "TandrelApp/TemporaryArtifacts/PendingVoiceNoteAudioState.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// The audio of a pending voice note, as "pending-audio.json" holds it: which file, its pinned
// identity (device, inode, size, later its SHA-256) and how far it has been secured. Compact JSON
// with sorted keys, times as milliseconds since 1970. A value; any thread.
struct PendingVoiceNoteAudioRecoveryRecord {
    static constexpr std::string_view fixedRole = "nemotron_voice_note_finalized_wav";
    static constexpr std::int64_t minimumByteCount = 46;           // the header and one sample
    static constexpr std::int64_t maximumByteCount = 1382400044;   // 12 hours at 32000 bytes per second

    std::int64_t schemaVersion = 1;
    std::string recoveryKey;  // canonical lower-case UUID
    std::string role{fixedRole};
    PendingVoiceNoteAudioState state = PendingVoiceNoteAudioState::preHalt;
    std::string audioPath;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t byteCount = 0;
    std::string audioSHA256;  // empty before promoting
    Date startedAt;
    Date endedAt;
    std::string payloadSHA256;

    bool operator==(const PendingVoiceNoteAudioRecoveryRecord&) const = default;

    // A record of the fields with the fixed role and its digest set.
    static PendingVoiceNoteAudioRecoveryRecord make(std::string recoveryKey, PendingVoiceNoteAudioState state,
                                                    std::string audioPath, std::uint64_t device, std::uint64_t inode,
                                                    std::int64_t byteCount, std::string audioSHA256, Date startedAt,
                                                    Date endedAt);

    // Throws VoiceNoteRecoveryStoreError(invalidAudioRecord) unless every rule holds. Touches no file.
    void validate() const;

    // SHA-256 of the eleven texts "1", key, role, state, path, device, inode, byte count, audio
    // SHA-256, start and end in whole milliseconds, joined by NUL.
    static std::string digest(std::string_view recoveryKey, PendingVoiceNoteAudioState state, std::string_view audioPath,
                              std::uint64_t device, std::uint64_t inode, std::int64_t byteCount,
                              std::string_view audioSHA256, Date startedAt, Date endedAt);

    std::string encoded() const;
    // Throws the JSON library's error for malformed JSON, a missing key or a value of the wrong
    // type, and invalidAudioRecord for an unknown state.
    static PendingVoiceNoteAudioRecoveryRecord decoded(std::string_view json);
};

}  // namespace tandrel
