#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/X11/XConnection.hpp"

namespace tandrel::testing {

// Says on the root window what a window manager would: the client list and the active window.
class WindowManagerStandIn {
public:
    explicit WindowManagerStandIn(platform::XConnection& x) : x_(x), c_(x.get()), root_(x.screen()->root) {}
    ~WindowManagerStandIn() {
        for (const char* name : {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"}) {
            xcb_delete_property(c_, root_, atom(name));
        }
        for (const xcb_window_t window : own_) {
            xcb_destroy_window(c_, window);
        }
        roundTrip();
    }

    void manage(std::vector<xcb_window_t> clients, xcb_window_t active) {
        set(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(clients.size()), clients.data());
        activate(active);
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
