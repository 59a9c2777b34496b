#include "Platform/X11/XSyntheticKeyboard.hpp"

#include "Platform/X11/XWindowReader.hpp"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <string_view>

namespace tandrel::platform {

// The core keyboard mapping: for each key code from `minKeyCode`, `perKeyCode` keysyms by level.
struct XSyntheticKeyboard::Layout {
    std::uint8_t minKeyCode = 0;
    std::uint8_t maxKeyCode = 0;
    std::uint8_t perKeyCode = 0;
    std::vector<std::uint32_t> keysyms;

    std::uint32_t at(std::uint8_t keyCode, std::size_t level) const {
        const std::size_t index = static_cast<std::size_t>(keyCode - minKeyCode) * perKeyCode + level;
        return level < perKeyCode && index < keysyms.size() ? keysyms[index] : 0;
    }
    std::optional<std::uint8_t> keyCodeOf(std::uint32_t keysym, std::size_t level) const {
        for (int keyCode = minKeyCode; keyCode <= maxKeyCode; ++keyCode) {
            if (at(static_cast<std::uint8_t>(keyCode), level) == keysym) {
                return static_cast<std::uint8_t>(keyCode);
            }
        }
        return std::nullopt;
    }
    bool isEmpty(std::uint8_t keyCode) const {
        for (std::size_t level = 0; level < perKeyCode; ++level) {
            if (at(keyCode, level) != 0) {
                return false;
            }
        }
        return true;
    }
};

std::unique_ptr<XSyntheticKeyboard> XSyntheticKeyboard::open() {
    std::unique_ptr<XConnection> connection = XConnection::open();
    if (!connection || connection->screen() == nullptr) {
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection->get(), &xcb_test_id);
    if (extension == nullptr || extension->present == 0) {
        return nullptr;
    }
    return std::unique_ptr<XSyntheticKeyboard>(new XSyntheticKeyboard(std::move(connection)));
}

XSyntheticKeyboard::XSyntheticKeyboard(std::unique_ptr<XConnection> connection) : connection_(std::move(connection)) {}

XSyntheticKeyboard::~XSyntheticKeyboard() { releaseTemporaryKeys(); }

bool isWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display != nullptr && *display != '\0') || (type != nullptr && std::string_view(type) == "wayland");
}

bool XSyntheticKeyboard::focusedWindowTakesInput(bool waylandSession) {
    if (!connection_->isHealthy()) {
        return false;
    }
    xcb_connection_t* x = connection_->get();
    if (!waylandSession) {
        // With the focus on no window at all the server drops every key.
        const auto focus = xOwned(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        return focus && focus->focus != XCB_NONE;
    }
    return XWindowReader(*connection_).activeWindow().has_value();
}

XSyntheticKeyboard::Layout XSyntheticKeyboard::readLayout() const {
    xcb_connection_t* x = connection_->get();
    const xcb_setup_t* setup = xcb_get_setup(x);
    Layout layout;
    layout.minKeyCode = setup->min_keycode;
    layout.maxKeyCode = setup->max_keycode;
    const auto reply = xOwned(xcb_get_keyboard_mapping_reply(
        x, xcb_get_keyboard_mapping(x, setup->min_keycode, static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    if (reply) {
        layout.perKeyCode = reply->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
        layout.keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
    }
    return layout;
}

std::optional<XSyntheticKeyboard::KeyPlace> XSyntheticKeyboard::placeOf(const Layout& layout, std::uint32_t keysym) const {
    if (const auto keyCode = layout.keyCodeOf(keysym, 0)) {
        return KeyPlace{*keyCode, false};
    }
    if (const auto keyCode = layout.keyCodeOf(keysym, 1)) {
        return KeyPlace{*keyCode, true};
    }
    // A layout may list only the lower-case letter; Shift gives the upper case.
    if (keysym >= XK_A && keysym <= XK_Z) {
        if (const auto keyCode = layout.keyCodeOf(keysym - XK_A + XK_a, 0)) {
            return KeyPlace{*keyCode, true};
        }
    }
    for (const auto& [keyCode, bound] : temporaryKeys_) {
        if (bound == keysym) {
            return KeyPlace{keyCode, false};
        }
    }
    return std::nullopt;
}

bool XSyntheticKeyboard::bind(std::uint8_t keyCode, std::uint8_t keysymsPerKeyCode, std::uint32_t keysym) {
    xcb_connection_t* x = connection_->get();
    // Every level carries the keysym, so that a held Shift changes nothing.
    const std::vector<xcb_keysym_t> levels(keysymsPerKeyCode, keysym);
    return !xOwned(xcb_request_check(x, xcb_change_keyboard_mapping_checked(x, 1, keyCode, keysymsPerKeyCode, levels.data())));
}

std::optional<std::uint8_t> XSyntheticKeyboard::bindTemporaryKey(const Layout& layout, std::uint32_t keysym) {
    if (layout.perKeyCode == 0) {
        return std::nullopt;
    }
    // From the top: the highest key codes are the least likely to be on a physical keyboard.
    for (int keyCode = layout.maxKeyCode; keyCode >= layout.minKeyCode; --keyCode) {
        const auto code = static_cast<std::uint8_t>(keyCode);
        if (!layout.isEmpty(code)) {
            continue;
        }
        if (!bind(code, layout.perKeyCode, keysym)) {
            return std::nullopt;
        }
        temporaryKeys_.emplace_back(code, keysym);
        return code;
    }
    return std::nullopt;
}

void XSyntheticKeyboard::releaseTemporaryKeys() {
    if (temporaryKeys_.empty() || !connection_->isHealthy()) {
        temporaryKeys_.clear();
        return;
    }
    const Layout layout = readLayout();
    for (const auto& [keyCode, keysym] : temporaryKeys_) {
        if (layout.at(keyCode, 0) == keysym) {  // nobody rebound it meanwhile
            bind(keyCode, layout.perKeyCode, 0);
        }
    }
    temporaryKeys_.clear();
}

bool XSyntheticKeyboard::fake(std::uint8_t keyCode, bool down) {
    xcb_connection_t* x = connection_->get();
    return !xOwned(xcb_request_check(x, xcb_test_fake_input_checked(x, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keyCode,
                                                                    XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)));
}

namespace {

// Whether a key carries a letter and its capital on its first two levels: Caps Lock swaps those.
bool isLetterKey(std::uint32_t lower, std::uint32_t upper) {
    const bool ascii = lower >= XK_a && lower <= XK_z && upper == lower - (XK_a - XK_A);
    const bool latin1 = lower >= XK_agrave && lower <= XK_thorn && lower != XK_division && upper == lower - 0x20;
    return ascii || latin1;
}

}  // namespace

bool XSyntheticKeyboard::capsLockIsOn() const {
    xcb_connection_t* x = connection_->get();
    const auto pointer = xOwned(xcb_query_pointer_reply(x, xcb_query_pointer(x, connection_->screen()->root), nullptr));
    return pointer && (pointer->mask & XCB_MOD_MASK_LOCK) != 0;
}

bool XSyntheticKeyboard::stroke(KeyPlace place, const Layout& layout) {
    // With Caps Lock on, a letter key gives the capital without Shift and the small letter with it.
    if (isLetterKey(layout.at(place.keyCode, 0), layout.at(place.keyCode, 1)) && capsLockIsOn()) {
        place.shifted = !place.shifted;
    }
    std::optional<std::uint8_t> shift;
    if (place.shifted) {
        shift = layout.keyCodeOf(XK_Shift_L, 0);
        if (!shift) {
            return false;
        }
    }
    bool delivered = true;
    if (shift) {
        delivered = fake(*shift, true) && delivered;
    }
    delivered = fake(place.keyCode, true) && delivered;
    delivered = fake(place.keyCode, false) && delivered;
    if (shift) {
        delivered = fake(*shift, false) && delivered;
    }
    return delivered;
}

bool XSyntheticKeyboard::typeKeysym(std::uint32_t keysym) {
    if (!connection_->isHealthy()) {
        return false;
    }
    const Layout layout = readLayout();
    std::optional<KeyPlace> place = placeOf(layout, keysym);
    if (!place) {
        if (const auto keyCode = bindTemporaryKey(layout, keysym)) {
            place = KeyPlace{*keyCode, false};
        } else {
            // Every empty key is taken: give them back and take one again.
            releaseTemporaryKeys();
            const auto retried = bindTemporaryKey(readLayout(), keysym);
            if (!retried) {
                return false;
            }
            place = KeyPlace{*retried, false};
        }
    }
    return stroke(*place, layout);
}

bool XSyntheticKeyboard::sendPasteChord() {
    if (!connection_->isHealthy()) {
        return false;
    }
    const Layout layout = readLayout();
    const auto control = layout.keyCodeOf(XK_Control_L, 0);
    const auto v = layout.keyCodeOf(XK_v, 0);
    if (!control || !v) {
        return false;
    }
    bool delivered = fake(*control, true);
    delivered = fake(*v, true) && delivered;
    delivered = fake(*v, false) && delivered;
    delivered = fake(*control, false) && delivered;
    return delivered;
}

std::optional<std::uint32_t> XSyntheticKeyboard::keysymForCodePoint(char32_t codePoint) {
    if (codePoint == U'\n' || codePoint == U'\r') {
        return XK_Return;
    }
    if (codePoint == U'\t') {
        return XK_Tab;
    }
    if ((codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<std::uint32_t>(codePoint);
    }
    if (codePoint > 0xFF && codePoint <= 0x10FFFF && !(codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0x01000000u + static_cast<std::uint32_t>(codePoint);
    }
    return std::nullopt;
}

}  // namespace tandrel::platform
