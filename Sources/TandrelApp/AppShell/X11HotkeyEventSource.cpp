#include "TandrelApp/AppShell/X11HotkeyEventSource.hpp"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "TandrelApp/AppShell/ShortcutKeyCodes.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

bool isModifierKeyCode(std::uint16_t keyCode) { return keyCode >= 54 && keyCode <= 63; }

}  // namespace

X11HotkeyEventSource::X11HotkeyEventSource() = default;

X11HotkeyEventSource::~X11HotkeyEventSource() { stop(); }

bool X11HotkeyEventSource::start(Handler handler)
{
    stop();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) {
        Log::hotkey().publicError("hotkeys_unavailable_no_x_display");
        return false;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display_, "XInputExtension", &xinputOpcode_, &event, &error) ||
        XIQueryVersion(display_, &major, &minor) != Success) {
        Log::hotkey().publicError("hotkeys_unavailable_no_xinput2");
        stop();
        return false;
    }

    unsigned char maskBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(maskBits, XI_RawKeyPress);
    XISetMask(maskBits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(maskBits)), maskBits};
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);  // the selection is in force before start() returns

    handler_ = std::move(handler);
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPendingEvents(); });
    return true;
}

void X11HotkeyEventSource::stop()
{
    notifier_.reset();
    handler_ = nullptr;
    modifiersDown_.clear();
    keysDown_.clear();
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

void X11HotkeyEventSource::readPendingEvents()
{
    while (display_ != nullptr && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xinputOpcode_ || !XGetEventData(display_, cookie)) {
            continue;
        }
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            const auto keycode = static_cast<unsigned int>(raw->detail);
            const bool pressed = cookie->evtype == XI_RawKeyPress;
            XFreeEventData(display_, cookie);
            deliver(keycode, pressed);  // the handler may stop this source
            continue;
        }
        XFreeEventData(display_, cookie);
    }
}

void X11HotkeyEventSource::deliver(unsigned int x11KeyCode, bool pressed)
{
    const KeySym keysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(x11KeyCode), 0, 0);
    const std::uint16_t keyCode = shortcutKeyCodeForKeysym(keysym).value_or(unmappedKeyCode);
    HotkeyEvent event;
    event.keyCode = keyCode;
    if (isModifierKeyCode(keyCode)) {
        if (pressed) {
            modifiersDown_.insert(keyCode);
        } else {
            modifiersDown_.erase(keyCode);
        }
        event.type = HotkeyEvent::Type::flagsChanged;
    } else if (pressed) {
        event.type = HotkeyEvent::Type::keyDown;
        event.isRepeat = !keysDown_.insert(keyCode).second;
    } else {
        event.type = HotkeyEvent::Type::keyUp;
        keysDown_.erase(keyCode);
    }
    event.flags = currentFlags();
    if (handler_) {
        handler_(event);
    }
}

std::uint64_t X11HotkeyEventSource::currentFlags() const
{
    std::uint64_t flags = 0;
    for (std::uint16_t keyCode : modifiersDown_) {
        flags |= modifierBitForKeyCode(keyCode).value_or(0);
    }
    return flags;
}

}  // namespace tandrel
