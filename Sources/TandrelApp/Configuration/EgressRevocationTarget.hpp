#pragma once

namespace tandrel {

// A withdrawal of sharing whose save failed, recorded in the egress revocation fallback so that it
// holds at every later load until a save succeeds.
enum class EgressRevocationTarget {
    meetingTranscript,     // meeting-transcript sharing switched off
    meetingVisualContext,  // meeting visual-context sharing switched off
    screenContext,         // screen context switched off (also withdraws visual-context sharing)
    computerUsePlanner,    // computer-use planner switched off (also its hotkey)
    computerUseHotkey,     // computer-use hotkey switched off
};

}  // namespace tandrel
