#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::platform {

class XConnection;

// One top-level window as the window manager's hints (EWMH) describe it.
struct XWindowInfo {
    std::uint32_t id = 0;
    std::optional<std::int32_t> processID;  // _NET_WM_PID; none when the client leaves it out or sets 0
    std::string title;                      // _NET_WM_NAME, else WM_NAME
    // In root coordinates: origin at the top-left of the whole screen, y growing downwards.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // An application's ordinary window: its _NET_WM_WINDOW_TYPE is unset, normal or dialog (not a
    // dock, tool palette, menu, tooltip, splash or notification).
    bool ordinary = true;
    bool viewable = true;  // mapped, with every ancestor mapped: on screen unless covered
    bool operator==(const XWindowInfo&) const = default;
};

// Reads the active window and the top-level windows of the X display, with their process,
// title and geometry. Every failure is an absent answer (no evidence), never an error.
// Not thread-safe; one owner at a time.
class XWindowReader {
public:
    // A reader on a connection of its own to $DISPLAY; nullptr when no X server accepts one.
    static std::unique_ptr<XWindowReader> open();
    // A reader that borrows `connection`, which must outlive it.
    explicit XWindowReader(XConnection& connection);
    ~XWindowReader();
    XWindowReader(const XWindowReader&) = delete;
    XWindowReader& operator=(const XWindowReader&) = delete;

    // _NET_ACTIVE_WINDOW of the root; none without a window manager that keeps it.
    std::optional<std::uint32_t> activeWindow();
    std::optional<XWindowInfo> window(std::uint32_t id);
    // The window manager's client list (_NET_CLIENT_LIST), else the root's mapped children, in
    // stacking order from the bottom.
    std::vector<XWindowInfo> topLevelWindows();

private:
    explicit XWindowReader(std::unique_ptr<XConnection> owned);
    std::uint32_t atom(const char* name);
    std::vector<std::uint32_t> windowListProperty(std::uint32_t window, std::uint32_t property);

    std::unique_ptr<XConnection> owned_;
    XConnection* connection_;
};

}  // namespace tandrel::platform
