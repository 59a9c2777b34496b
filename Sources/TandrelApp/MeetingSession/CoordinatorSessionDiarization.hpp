#pragma once

#include <memory>

namespace tandrel {

class MeetingSession;
class TranscriptionCoordinator;

// Gives the session the transcription coordinator's diarizers: the system recording's speakers,
// the microphone's voices and the streaming diarizer of the live labels. The coordinator is held
// weakly: a hook that outlives it finds no diarizer, as a session without the hook would.
void installCoordinatorDiarization(MeetingSession& session, const std::shared_ptr<TranscriptionCoordinator>& coordinator);

}  // namespace tandrel
