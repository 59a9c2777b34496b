#include "Platform/X11/XWindowImage.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>

#include "Platform/X11/XConnection.hpp"

namespace tandrel::platform {

namespace {

const xcb_visualtype_t* visualOf(const xcb_screen_t& screen, xcb_visualid_t id) {
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == id) {
                return visuals.data;
            }
        }
    }
    return nullptr;
}

std::uint8_t bitsPerPixelOf(xcb_connection_t* c, std::uint8_t depth) {
    for (auto formats = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            return formats.data->bits_per_pixel;
        }
    }
    return 0;
}

// One 8-bit channel of a pixel under `mask` (a true-colour mask of 8 contiguous bits).
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    return static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
}

}  // namespace

std::optional<RGBImage> readWindowImage(XConnection& connection, std::uint32_t window) {
    xcb_connection_t* c = connection.get();
    xcb_screen_t* screen = connection.screen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    const auto attributes = xOwned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    const auto geometry = xOwned(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    const auto origin =
        xOwned(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr));
    if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return std::nullopt;
    }
    const xcb_visualtype_t* visual = visualOf(*screen, attributes->visual);
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || bitsPerPixelOf(c, geometry->depth) != 32 ||
        std::popcount(visual->red_mask) != 8 || std::popcount(visual->green_mask) != 8 || std::popcount(visual->blue_mask) != 8) {
        return std::nullopt;
    }
    // A window may reach past the screen's edges, where it has no pixels: read only what is on it.
    const int left = std::max(0, -static_cast<int>(origin->dst_x));
    const int top = std::max(0, -static_cast<int>(origin->dst_y));
    const int right = std::min(static_cast<int>(geometry->width), static_cast<int>(screen->width_in_pixels) - origin->dst_x);
    const int bottom = std::min(static_cast<int>(geometry->height), static_cast<int>(screen->height_in_pixels) - origin->dst_y);
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    const auto width = static_cast<std::uint16_t>(right - left);
    const auto height = static_cast<std::uint16_t>(bottom - top);
    const auto reply = xOwned(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                         width, height, ~0u),
        nullptr));
    if (!reply) {
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
    if (length < static_cast<std::size_t>(width) * height * 4) {
        return std::nullopt;
    }
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    // Rows of 32-bit pixels in the server's byte order, padded to the scanline unit (a multiple
    // of 32 bits, so no padding at 32 bits a pixel).
    const bool leastSignificantFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    RGBImage image{width, height, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t index = 0; index < static_cast<std::size_t>(width) * height; ++index) {
        const std::uint8_t* p = data + index * 4;
        const std::uint32_t pixel = leastSignificantFirst
                                        ? (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24)
                                        : (std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 24);
        image.pixels[index * 3] = channel(pixel, visual->red_mask);
        image.pixels[index * 3 + 1] = channel(pixel, visual->green_mask);
        image.pixels[index * 3 + 2] = channel(pixel, visual->blue_mask);
    }
    return image;
}

}  // namespace tandrel::platform
