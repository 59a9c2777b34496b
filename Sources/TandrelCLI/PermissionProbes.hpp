#pragma once

#include <chrono>

namespace tandrel {

// What the desktop lets this process do, asked without prompting anyone and without reading any
// audio, screen or event content. Each probe answers false when the service it asks is absent.

// A record stream on the default audio source of the sound server (PulseAudio or PipeWire's
// PulseAudio service) can be created; it is created corked, so no sample is captured. Never starts
// a sound server.
bool canOpenDefaultAudioSource(std::chrono::milliseconds timeout);

// The accessibility (AT-SPI) bus that the session bus names answers a call. Never starts the
// accessibility bus.
bool accessibilityBusAnswers(std::chrono::milliseconds timeout);

// What the X display of $DISPLAY allows a client.
struct XDisplayAccess {
    bool inputEventsAvailable = false;  // the display offers the input extension that event listening uses
    bool screenReadable = false;        // one pixel of the root window can be read
};
XDisplayAccess probeXDisplay();

}  // namespace tandrel
