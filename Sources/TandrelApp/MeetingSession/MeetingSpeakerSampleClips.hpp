#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "TandrelApp/MeetingStopDurability/MeetingSpeakerOutcome.hpp"
#include "TandrelApp/MeetingStopDurability/StopCheckpoint.hpp"

namespace tandrel {

// Cuts one clip of up to 4 s from the meeting's 16 kHz system recording for each remote speaker
// worth a sample (matched to a profile, or a new-profile candidate, with at least 5 s of speech),
// into temporary WAV files under "tandrel-speaker-sample". Only when the meeting's voice identity
// data may be stored. Never fails: an unreadable recording gives no clips, a failed write loses
// only that clip.
std::vector<AutoSpeakerSampleClip> captureAutoSpeakerSampleClips(const StopCheckpoint::ReconcileArtifacts& reconcile,
                                                                 const std::optional<std::filesystem::path>& systemAudioURL);

}  // namespace tandrel
