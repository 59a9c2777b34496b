#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/X11/XConnection.hpp"

namespace tandrel::platform {

// Key presses made up by this process (XTest), which the X server delivers to the window that
// has the input focus, as if typed: X11 windows and, on a Wayland desktop, XWayland windows.
// Not thread-safe; one thread at a time.
class XSyntheticKeyboard {
public:
    // The keyboard of $DISPLAY, or nullptr when there is no X server or it lacks XTest.
    static std::unique_ptr<XSyntheticKeyboard> open();
    ~XSyntheticKeyboard();
    XSyntheticKeyboard(const XSyntheticKeyboard&) = delete;
    XSyntheticKeyboard& operator=(const XSyntheticKeyboard&) = delete;

    // Whether made-up keys reach the focused window. In an X11 session they do unless the focus
    // is on no window at all. In a Wayland session the X server sees only XWayland windows: they
    // do only while the window manager names an X window as the active one (_NET_ACTIVE_WINDOW).
    bool focusedWindowTakesInput(bool waylandSession);

    // Control+V: the paste chord of nearly every application. False when the layout has no V or
    // Control key or the server refused the events.
    bool sendPasteChord();

    // Presses and releases the key that types `keysym`, with Shift where the layout puts it on
    // the shifted level (the other way round for letters while Caps Lock is on). A keysym that the layout lacks (é on a US layout) is bound to a key that
    // carries nothing and stays bound until releaseTemporaryKeys(): the receiving application
    // reads the new layout only when it gets to the key event, so the binding must outlive it.
    // False when the key could not be typed or the connection broke.
    bool typeKeysym(std::uint32_t keysym);
    // Gives the keys bound by typeKeysym back their emptiness. The destructor does it too.
    void releaseTemporaryKeys();
    bool hasTemporaryKeys() const { return !temporaryKeys_.empty(); }
    bool isConnected() const { return connection_->isHealthy(); }

    // The keysym that types `codePoint`: Latin-1 as itself, line feed as Return, tab as Tab, the
    // rest of Unicode as 0x01000000 + code point; none for other control characters.
    static std::optional<std::uint32_t> keysymForCodePoint(char32_t codePoint);

private:
    struct Layout;
    struct KeyPlace {
        std::uint8_t keyCode = 0;
        bool shifted = false;
    };
    explicit XSyntheticKeyboard(std::unique_ptr<XConnection> connection);
    Layout readLayout() const;
    std::optional<KeyPlace> placeOf(const Layout& layout, std::uint32_t keysym) const;
    std::optional<std::uint8_t> bindTemporaryKey(const Layout& layout, std::uint32_t keysym);
    bool bind(std::uint8_t keyCode, std::uint8_t keysymsPerKeyCode, std::uint32_t keysym);
    bool stroke(KeyPlace place, const Layout& layout);
    bool capsLockIsOn() const;
    bool fake(std::uint8_t keyCode, bool down);

    std::unique_ptr<XConnection> connection_;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> temporaryKeys_;  // key code, keysym bound to it
};

// Whether this session's desktop is a Wayland compositor ($WAYLAND_DISPLAY or
// $XDG_SESSION_TYPE=wayland), where $DISPLAY, if any, is XWayland.
bool isWaylandSession();

}  // namespace tandrel::platform
