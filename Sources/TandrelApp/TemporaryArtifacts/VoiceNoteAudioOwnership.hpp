#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "TandrelApp/TemporaryArtifacts/PendingVoiceNoteAudioRecoveryRecord.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Who answers for the current voice note's audio, as the dictation coordinator tracks it.
struct VoiceNoteAudioOwnership {
    // The coordinator knows the file; the recovery store has not accepted it yet.
    struct Source {
        std::string recoveryKey;
        std::filesystem::path url;
        Date startedAt;
        Date endedAt;
        bool operator==(const Source&) const = default;
    };
    // The store holds a record for the audio.
    struct Durable {
        PendingVoiceNoteAudioRecoveryRecord record;
        bool operator==(const Durable&) const = default;
    };
    // No voice-note audio is pending.
    struct None {
        bool operator==(const None&) const = default;
    };

    std::variant<Source, Durable, None> value = None{};

    bool operator==(const VoiceNoteAudioOwnership&) const = default;

    std::optional<std::string> recoveryKey() const {
        if (const auto* source = std::get_if<Source>(&value)) {
            return source->recoveryKey;
        }
        if (const auto* durable = std::get_if<Durable>(&value)) {
            return durable->record.recoveryKey;
        }
        return std::nullopt;
    }
};

}  // namespace tandrel
