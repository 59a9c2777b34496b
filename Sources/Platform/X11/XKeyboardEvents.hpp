#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Platform/X11/XConnection.hpp"

struct _XCBKeySymbols;  // xcb_key_symbols_t

namespace tandrel::platform {

// A key by what the keyboard layout makes of it (the keysym of its first level), not by the
// server's key code.
enum class XNamedKey {
    superLeft, superRight, shiftLeft, shiftRight, capsLock,
    altLeft, altRight, controlLeft, controlRight, escape,
    letter,  // `XKey::letter` holds 'A'...'Z'
    other,
};

struct XKey {
    XNamedKey name = XNamedKey::other;
    char letter = 0;
    bool operator==(const XKey&) const = default;
};

// The key a keysym names: a modifier, Escape or a letter (either case); `other` for the rest.
XKey keyForKeysym(std::uint32_t keysym);

// The modifiers of a key combination.
struct XModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
};

// The key presses and releases of the X display, for global shortcuts.
//
// Every key press of every keyboard is observed as an XInput2 raw event on the root window: a
// push-to-talk key that is a modifier held alone produces no core key event any client could
// grab or receive, and raw events are the only way to see it (and the other keys that end such
// a hold, Escape included) whatever window has the focus. Raw events are only observed: the
// focused application still receives every key.
//
// A combination of modifiers and a letter is also held by a passive grab (xcb_grab_key), which
// suffices for a combination: while it is held, the combination goes to this client and is not
// typed into the focused window. The grab's own core events are not reported, since raw events
// (delivered whatever grab is active, from XInput 2.1 on) already report those keys.
class XKeyboardEvents {
public:
    enum class Unavailable { noDisplay, noInputExtension };
    struct Event {
        XKey key;
        bool pressed = false;
    };

    // Connects to $DISPLAY and selects the raw key events before returning.
    static std::variant<std::unique_ptr<XKeyboardEvents>, Unavailable> open();
    ~XKeyboardEvents();
    XKeyboardEvents(const XKeyboardEvents&) = delete;
    XKeyboardEvents& operator=(const XKeyboardEvents&) = delete;

    // Readable whenever events wait to be read.
    int fileDescriptor() const;
    // Every key event that arrived, oldest first; follows keyboard mapping changes on the way.
    // Empty once the connection to the server is lost (see isConnected).
    std::vector<Event> readPending();
    bool isConnected() const;

    // Grabs `letter` ('A'...'Z') with exactly `modifiers` (Caps Lock and Num Lock states
    // included) on the root window. False when the layout has no such key or another client
    // already grabbed the combination; then nothing of it stays grabbed.
    bool grabCombination(char letter, XModifiers modifiers);
    // Releases every combination this connection grabbed; they are free when it returns.
    void ungrabCombinations();

private:
    struct Grab {
        std::uint8_t keyCode;
        std::uint16_t modifierMask;
    };
    XKeyboardEvents(std::unique_ptr<XConnection> connection, std::uint8_t inputOpcode);
    XKey keyOf(std::uint32_t keyCode) const;

    std::unique_ptr<XConnection> connection_;
    _XCBKeySymbols* symbols_ = nullptr;
    std::uint8_t inputOpcode_ = 0;
    std::vector<Grab> grabs_;
};

}  // namespace tandrel::platform
