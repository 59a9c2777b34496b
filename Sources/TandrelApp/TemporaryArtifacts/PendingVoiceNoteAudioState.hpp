#pragma once

#include <optional>
#include <string_view>

namespace tandrel {

// How far the audio of a pending voice note has been secured; states only move forward.
enum class PendingVoiceNoteAudioState {
    preHalt,    // armed before the recorder halted: the file may still grow, its header may be unfinished
    armed,      // the recorder stopped: header final, file synced
    promoting,  // its SHA-256 is known and the copy into the recovery folder is under way
    finalized,  // the private copy in the recovery folder is the audio
};

std::string_view rawValue(PendingVoiceNoteAudioState state);
std::optional<PendingVoiceNoteAudioState> pendingVoiceNoteAudioStateFromRawValue(std::string_view text);

}  // namespace tandrel
