#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Imaging/RGBImage.hpp"

namespace tandrel::platform {

class XConnection;

// The pixels of a window as the screen shows them (xcb_get_image of the window), without the
// window manager's frame; the part outside the screen is left out. None when the window is gone,
// not viewable, wholly off screen or not drawn in a true-colour visual of 24 or 32 bits.
std::optional<RGBImage> readWindowImage(XConnection& connection, std::uint32_t window);

}  // namespace tandrel::platform
