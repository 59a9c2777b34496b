#pragma once

namespace tandrel::platform {

// What the X display of $DISPLAY allows a client, asked without reading any screen or event content.
struct XDisplayAccess {
    bool inputEventsAvailable = false;  // the display offers the input extension that event listening uses
    bool screenReadable = false;        // one pixel of the root window can be read
};
XDisplayAccess probeXDisplay();

}  // namespace tandrel::platform
