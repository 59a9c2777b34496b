#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"

namespace tandrel {

void MeetingRecordingCoordinator::holdStartSlotForAudioImport(bool held) {
    isStartingMeetingRecording_ = held;
    app_.syncAppState();
}

}  // namespace tandrel
