#include "Platform/X11/XWindowReader.hpp"

#include <xcb/xcb.h>

#include <cstring>

#include "Platform/X11/XConnection.hpp"

namespace tandrel::platform {

XWindowReader::XWindowReader(std::unique_ptr<XConnection> owned) : owned_(std::move(owned)), connection_(owned_.get()) {}

XWindowReader::XWindowReader(XConnection& connection) : connection_(&connection) {}

XWindowReader::~XWindowReader() = default;

std::unique_ptr<XWindowReader> XWindowReader::open() {
    auto connection = XConnection::open();
    if (!connection || connection->screen() == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<XWindowReader>(new XWindowReader(std::move(connection)));
}

std::uint32_t XWindowReader::atom(const char* name) {
    xcb_connection_t* c = connection_->get();
    const auto reply = xOwned(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

namespace {

XOwned<xcb_get_property_reply_t> property(xcb_connection_t* c, std::uint32_t window, std::uint32_t name,
                                          std::uint32_t type, std::uint32_t longs = 1024) {
    return xOwned(xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, longs), nullptr));
}

}  // namespace

std::vector<std::uint32_t> XWindowReader::windowListProperty(std::uint32_t window, std::uint32_t name) {
    std::vector<std::uint32_t> windows;
    if (name == XCB_ATOM_NONE) {
        return windows;
    }
    const auto reply = property(connection_->get(), window, name, XCB_ATOM_WINDOW);
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        windows.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }
    return windows;
}

std::optional<std::uint32_t> XWindowReader::activeWindow() {
    const auto windows = windowListProperty(connection_->screen()->root, atom("_NET_ACTIVE_WINDOW"));
    if (windows.empty() || windows.front() == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return windows.front();
}

std::optional<XWindowInfo> XWindowReader::window(std::uint32_t id) {
    xcb_connection_t* c = connection_->get();
    const auto geometry = xOwned(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry) {
        return std::nullopt;
    }
    XWindowInfo info;
    info.id = id;
    info.width = geometry->width;
    info.height = geometry->height;
    const auto origin = xOwned(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, connection_->screen()->root, 0, 0), nullptr));
    if (origin) {
        info.x = origin->dst_x;
        info.y = origin->dst_y;
    }
    if (const auto pid = property(c, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
        pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4) {
        if (const auto value = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())); value != 0) {
            info.processID = static_cast<std::int32_t>(value);
        }
    }
    if (const auto attributes = xOwned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr))) {
        info.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    if (const auto types = property(c, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32);
        types && types->format == 32 && xcb_get_property_value_length(types.get()) >= 4) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(types.get()));
        // The first type the client names is the one it prefers.
        info.ordinary = values[0] == atom("_NET_WM_WINDOW_TYPE_NORMAL") || values[0] == atom("_NET_WM_WINDOW_TYPE_DIALOG");
    }
    auto title = property(c, id, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    if (!title || xcb_get_property_value_length(title.get()) == 0) {
        title = property(c, id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
    }
    if (title && title->format == 8) {
        info.title.assign(static_cast<const char*>(xcb_get_property_value(title.get())),
                          static_cast<std::size_t>(xcb_get_property_value_length(title.get())));
    }
    return info;
}

std::vector<XWindowInfo> XWindowReader::topLevelWindows() {
    xcb_connection_t* c = connection_->get();
    std::vector<std::uint32_t> ids = windowListProperty(connection_->screen()->root, atom("_NET_CLIENT_LIST_STACKING"));
    if (ids.empty()) {
        ids = windowListProperty(connection_->screen()->root, atom("_NET_CLIENT_LIST"));
    }
    if (ids.empty()) {
        const auto tree = xOwned(xcb_query_tree_reply(c, xcb_query_tree(c, connection_->screen()->root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                const auto attributes =
                    xOwned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect) {
                    ids.push_back(children[i]);
                }
            }
        }
    }
    std::vector<XWindowInfo> windows;
    for (const std::uint32_t id : ids) {
        if (auto info = window(id)) {
            windows.push_back(std::move(*info));
        }
    }
    return windows;
}

}  // namespace tandrel::platform
