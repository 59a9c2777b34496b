#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"

namespace tandrel {

void MeetingRecordingCoordinator::holdStartSlotForAudioImport(bool held) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    isStartingMeetingRecording_ = held;
    app_.syncAppState();
}

}  // namespace tandrel
