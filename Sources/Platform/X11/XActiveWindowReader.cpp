#include "Platform/X11/XActiveWindowReader.hpp"

#include <xcb/xcb.h>

#include <cstring>

namespace tandrel::platform {

namespace {

// Titles longer than this are cut: a window title is never legitimately this long.
constexpr std::uint32_t maximumTitleWords = 4096;

}  // namespace

std::unique_ptr<XActiveWindowReader> XActiveWindowReader::open() {
    std::unique_ptr<XConnection> connection = XConnection::open();
    if (!connection || connection->screen() == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<XActiveWindowReader>(new XActiveWindowReader(std::move(connection)));
}

std::uint32_t XActiveWindowReader::atom(std::string_view name) {
    const std::string key(name);
    if (const auto found = atoms_.find(key); found != atoms_.end()) {
        return found->second;
    }
    xcb_connection_t* x = connection_->get();
    // only_if_exists: an atom nobody created names no property on any window.
    const auto reply = xOwned(xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    const std::uint32_t value = reply ? reply->atom : XCB_NONE;
    if (value != XCB_NONE) {
        atoms_.emplace(key, value);
    }
    return value;
}

std::optional<std::string> XActiveWindowReader::property(std::uint32_t window, std::uint32_t name, std::uint32_t type,
                                                         std::size_t minimumBytes) {
    if (name == XCB_NONE || window == XCB_NONE) {
        return std::nullopt;
    }
    xcb_connection_t* x = connection_->get();
    const auto reply = xOwned(xcb_get_property_reply(x, xcb_get_property(x, 0, window, name, type, 0, maximumTitleWords), nullptr));
    if (!reply || reply->type != type) {
        return std::nullopt;
    }
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    if (length < minimumBytes) {
        return std::nullopt;
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

std::optional<std::uint32_t> XActiveWindowReader::activeWindow() {
    if (!connection_->isHealthy() || connection_->screen() == nullptr) {
        return std::nullopt;
    }
    const auto value = property(connection_->screen()->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 4);
    if (!value) {
        return std::nullopt;
    }
    std::uint32_t window = 0;
    std::memcpy(&window, value->data(), sizeof window);
    return window == XCB_NONE ? std::nullopt : std::optional(window);
}

std::optional<std::int32_t> XActiveWindowReader::processID(std::uint32_t window) {
    const auto value = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 4);
    if (!value) {
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    std::memcpy(&pid, value->data(), sizeof pid);
    // 0 and values beyond pid_t name no process.
    return pid == 0 || pid > 0x7fffffffU ? std::nullopt : std::optional(static_cast<std::int32_t>(pid));
}

std::optional<std::string> XActiveWindowReader::title(std::uint32_t window) {
    if (auto name = property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0)) {
        return name;
    }
    return property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0);
}

std::optional<XWindowGeometry> XActiveWindowReader::geometry(std::uint32_t window) {
    if (window == XCB_NONE || connection_->screen() == nullptr) {
        return std::nullopt;
    }
    xcb_connection_t* x = connection_->get();
    const auto size = xOwned(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
    if (!size) {
        return std::nullopt;
    }
    // A reparenting window manager puts the window inside its frame: ask the root where it is.
    const xcb_window_t root = connection_->screen()->root;
    const auto place = xOwned(xcb_translate_coordinates_reply(x, xcb_translate_coordinates(x, window, root, 0, 0), nullptr));
    if (!place) {
        return std::nullopt;
    }
    return XWindowGeometry{place->dst_x, place->dst_y, size->width, size->height};
}

std::optional<XActiveWindow> XActiveWindowReader::read() {
    const auto window = activeWindow();
    if (!window) {
        return std::nullopt;
    }
    return XActiveWindow{*window, processID(*window), title(*window), geometry(*window)};
}

}  // namespace tandrel::platform
