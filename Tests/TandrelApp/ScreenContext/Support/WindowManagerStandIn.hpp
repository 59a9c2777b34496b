#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/X11/XConnection.hpp"

namespace tandrel::testing {

// Says on the root window which window is active, as a window manager would. It keeps no client
// list: the shared test X server's other suites read the window list without a lock, and without
// a window manager the list is the root's mapped children, these windows included.
class WindowManagerStandIn {
public:
    explicit WindowManagerStandIn(platform::XConnection& x) : x_(x), c_(x.get()), root_(x.screen()->root) {}
    ~WindowManagerStandIn() {
        xcb_delete_property(c_, root_, atom("_NET_ACTIVE_WINDOW"));
        for (const xcb_window_t window : own_) {
            xcb_destroy_window(c_, window);
        }
        roundTrip();
    }

    void activate(xcb_window_t window) { set(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, 32, 1, &window); }
    // A mapped window of its own, claimed by process `pid`, titled `title`.
    xcb_window_t window(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint32_t pid,
                        std::string_view title = "") {
        const xcb_window_t id = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          x_.screen()->root_visual, 0, nullptr);
        xcb_map_window(c_, id);
        set(id, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, 1, &pid);
        set(id, "_NET_WM_NAME", atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()), title.data());
        own_.push_back(id);
        return id;
    }

private:
    xcb_atom_t atom(std::string_view name) {
        const auto reply = platform::xOwned(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    void set(xcb_window_t window, std::string_view name, xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(name), type, format, count, data);
        roundTrip();
    }
    void roundTrip() { platform::xOwned(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    platform::XConnection& x_;
    xcb_connection_t* c_;
    xcb_window_t root_;
    std::vector<xcb_window_t> own_;
};

}  // namespace tandrel::testing
