#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "TandrelApp/ScreenContext/ScreenContextDesktop.hpp"

namespace tandrel {

// The desktop of this X session for screen context: the frontmost application is the process of
// the window the window manager calls active (_NET_ACTIVE_WINDOW, then _NET_WM_PID), named by
// `bundleIDOfProcess` and by the name its accessible application gives (else its program name).
// Under Wayland the X server sees no native window, so there is no frontmost application and
// nothing is captured. `accessibility` must outlive the result.
ScreenContextDesktop screenContextDesktopOfThisSession(platform::SharedAccessibilityTree& accessibility,
                                                        std::function<std::optional<std::string>(std::int32_t)> bundleIDOfProcess);

// Whether this session lets screen context read other applications' windows: an X display that
// lets its pixels be read (the Linux form of the Screen Recording permission).
bool screenContextScreenReadable();

}  // namespace tandrel
