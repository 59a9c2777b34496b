#include "Platform/X11/XKeyboardEvents.hpp"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

namespace tandrel::platform {

XKey keyForKeysym(std::uint32_t keysym) {
    switch (keysym) {
        case XK_Super_L: return {XNamedKey::superLeft};
        case XK_Super_R: return {XNamedKey::superRight};
        case XK_Shift_L: return {XNamedKey::shiftLeft};
        case XK_Shift_R: return {XNamedKey::shiftRight};
        case XK_Caps_Lock: return {XNamedKey::capsLock};
        case XK_Alt_L: return {XNamedKey::altLeft};
        case XK_Alt_R:
        case XK_ISO_Level3_Shift: return {XNamedKey::altRight};
        case XK_Control_L: return {XNamedKey::controlLeft};
        case XK_Control_R: return {XNamedKey::controlRight};
        case XK_Escape: return {XNamedKey::escape};
        default: break;
    }
    if (keysym >= XK_a && keysym <= XK_z) {
        return {XNamedKey::letter, static_cast<char>('A' + (keysym - XK_a))};
    }
    if (keysym >= XK_A && keysym <= XK_Z) {
        return {XNamedKey::letter, static_cast<char>('A' + (keysym - XK_A))};
    }
    return {};
}

namespace {

std::uint16_t modifierMaskOf(XModifiers modifiers) {
    std::uint16_t mask = 0;
    mask |= modifiers.shift ? XCB_MOD_MASK_SHIFT : 0;
    mask |= modifiers.control ? XCB_MOD_MASK_CONTROL : 0;
    mask |= modifiers.alt ? XCB_MOD_MASK_1 : 0;
    mask |= modifiers.super ? XCB_MOD_MASK_4 : 0;
    return mask;
}

// A grab matches the modifier state exactly, so it is taken once for each state of the lock
// keys that should not matter: Caps Lock and Num Lock (Mod2 on every common layout).
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

}  // namespace

std::variant<std::unique_ptr<XKeyboardEvents>, XKeyboardEvents::Unavailable> XKeyboardEvents::open() {
    std::unique_ptr<XConnection> connection = XConnection::open();
    if (!connection || connection->screen() == nullptr) {
        return Unavailable::noDisplay;
    }
    xcb_connection_t* x = connection->get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x, &xcb_input_id);
    if (extension == nullptr || extension->present == 0) {
        return Unavailable::noInputExtension;
    }
    // 2.2 is asked for: raw events reach us during any grab, our own included, only from 2.1 on.
    const auto version =
        xOwned(xcb_input_xi_query_version_reply(x, xcb_input_xi_query_version(x, 2, 2), nullptr));
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
        return Unavailable::noInputExtension;
    }
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    // Checked, so the selection is in force when open() returns.
    if (xOwned(xcb_request_check(x, xcb_input_xi_select_events_checked(x, connection->screen()->root, 1, &mask.head)))) {
        return Unavailable::noInputExtension;
    }
    const std::uint8_t opcode = extension->major_opcode;
    return std::unique_ptr<XKeyboardEvents>(new XKeyboardEvents(std::move(connection), opcode));
}

XKeyboardEvents::XKeyboardEvents(std::unique_ptr<XConnection> connection, std::uint8_t inputOpcode)
    : connection_(std::move(connection)), symbols_(xcb_key_symbols_alloc(connection_->get())), inputOpcode_(inputOpcode) {}

XKeyboardEvents::~XKeyboardEvents() {
    ungrabCombinations();
    xcb_key_symbols_free(symbols_);
}

int XKeyboardEvents::fileDescriptor() const { return connection_->fileDescriptor(); }

bool XKeyboardEvents::isConnected() const { return connection_->isHealthy(); }

XKey XKeyboardEvents::keyOf(std::uint32_t keyCode) const {
    return keyForKeysym(xcb_key_symbols_get_keysym(symbols_, static_cast<xcb_keycode_t>(keyCode), 0));
}

std::vector<XKeyboardEvents::Event> XKeyboardEvents::readPending() {
    std::vector<Event> events;
    xcb_connection_t* x = connection_->get();
    while (auto event = xOwned(xcb_poll_for_event(x))) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            xcb_refresh_keyboard_mapping(symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(event.get()));
            continue;
        }
        if (type != XCB_GE_GENERIC) {
            continue;  // the grab's core key events, and errors of unchecked requests
        }
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
        if (generic->extension != inputOpcode_ ||
            (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)) {
            continue;
        }
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event.get());
        events.push_back({keyOf(raw->detail), generic->event_type == XCB_INPUT_RAW_KEY_PRESS});
    }
    return events;
}

bool XKeyboardEvents::grabCombination(char letter, XModifiers modifiers) {
    if (letter < 'A' || letter > 'Z') {
        return false;
    }
    xcb_connection_t* x = connection_->get();
    const xcb_window_t root = connection_->screen()->root;
    const auto keyCodes = xOwned(xcb_key_symbols_get_keycode(symbols_, static_cast<xcb_keysym_t>(XK_a + (letter - 'A'))));
    if (!keyCodes || keyCodes.get()[0] == XCB_NO_SYMBOL) {
        return false;
    }
    const std::uint16_t mask = modifierMaskOf(modifiers);
    std::vector<Grab> taken;
    bool refused = false;
    for (const xcb_keycode_t* keyCode = keyCodes.get(); *keyCode != XCB_NO_SYMBOL && !refused; ++keyCode) {
        for (const std::uint16_t lock : kLockVariants) {
            const Grab grab{*keyCode, static_cast<std::uint16_t>(mask | lock)};
            const auto error = xOwned(xcb_request_check(
                x, xcb_grab_key_checked(x, 1, root, grab.modifierMask, grab.keyCode, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC)));
            if (error) {
                refused = true;  // BadAccess: another client holds it
                break;
            }
            taken.push_back(grab);
        }
    }
    if (refused) {
        for (const Grab& grab : taken) {
            xcb_ungrab_key(x, grab.keyCode, root, grab.modifierMask);
        }
        xOwned(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        return false;
    }
    grabs_.insert(grabs_.end(), taken.begin(), taken.end());
    return true;
}

void XKeyboardEvents::ungrabCombinations() {
    if (grabs_.empty()) {
        return;
    }
    xcb_connection_t* x = connection_->get();
    for (const Grab& grab : grabs_) {
        xcb_ungrab_key(x, grab.keyCode, connection_->screen()->root, grab.modifierMask);
    }
    grabs_.clear();
    // A round trip: the keys are free for other clients when this returns, not merely sent.
    xOwned(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
}

}  // namespace tandrel::platform
