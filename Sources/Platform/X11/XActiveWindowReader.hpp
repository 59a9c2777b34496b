#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/X11/XConnection.hpp"

namespace tandrel::platform {

// Where a window lies on its screen, in root-window coordinates.
struct XWindowGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const XWindowGeometry&) const = default;
};

// The window the window manager names as active, with what the window says of itself.
struct XActiveWindow {
    std::uint32_t window = 0;
    std::optional<std::int32_t> processID;    // _NET_WM_PID; none when the client does not set it
    std::optional<std::string> title;         // _NET_WM_NAME (UTF-8), else WM_NAME
    std::optional<XWindowGeometry> geometry;  // none once the window is gone
};

// Reads the EWMH properties of the X display: the active window (_NET_ACTIVE_WINDOW of the root),
// a window's process (_NET_WM_PID), title and geometry. Without a window manager that keeps
// _NET_ACTIVE_WINDOW, or on a Wayland desktop whose native windows the X server never sees, there
// is no active window: that is an answer, not an error.
// Not thread-safe; one thread at a time.
class XActiveWindowReader {
public:
    // A reader on a connection of its own to $DISPLAY, or nullptr when no X server accepts one.
    static std::unique_ptr<XActiveWindowReader> open();
    // A reader that borrows `connection`, which must outlive it.
    explicit XActiveWindowReader(XConnection& connection) : connection_(&connection) {}
    XActiveWindowReader(const XActiveWindowReader&) = delete;
    XActiveWindowReader& operator=(const XActiveWindowReader&) = delete;

    // The active window; none when the property is absent, holds no window or the connection broke.
    std::optional<std::uint32_t> activeWindow();
    std::optional<std::int32_t> processID(std::uint32_t window);
    std::optional<std::string> title(std::uint32_t window);
    std::optional<XWindowGeometry> geometry(std::uint32_t window);
    // The active window with its process, title and geometry, read one after the other.
    std::optional<XActiveWindow> read();

private:
    explicit XActiveWindowReader(std::unique_ptr<XConnection> owned) : owned_(std::move(owned)), connection_(owned_.get()) {}
    std::uint32_t atom(std::string_view name);
    // The property's value when it has the type and at least `minimumBytes`.
    std::optional<std::string> property(std::uint32_t window, std::uint32_t name, std::uint32_t type, std::size_t minimumBytes);

    std::unique_ptr<XConnection> owned_;
    XConnection* connection_;
    std::unordered_map<std::string, std::uint32_t> atoms_;
};

}  // namespace tandrel::platform
