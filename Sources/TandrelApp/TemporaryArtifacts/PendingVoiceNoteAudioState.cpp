#include "TandrelApp/TemporaryArtifacts/PendingVoiceNoteAudioState.hpp"

namespace tandrel {

std::string_view rawValue(PendingVoiceNoteAudioState state) {
    switch (state) {
        case PendingVoiceNoteAudioState::preHalt: return "pre_halt";
        case PendingVoiceNoteAudioState::armed: return "armed";
        case PendingVoiceNoteAudioState::promoting: return "promoting";
        case PendingVoiceNoteAudioState::finalized: return "finalized";
    }
    return {};
}

std::optional<PendingVoiceNoteAudioState> pendingVoiceNoteAudioStateFromRawValue(std::string_view text) {
    for (const auto state : {PendingVoiceNoteAudioState::preHalt, PendingVoiceNoteAudioState::armed,
                             PendingVoiceNoteAudioState::promoting, PendingVoiceNoteAudioState::finalized}) {
        if (rawValue(state) == text) {
            return state;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
