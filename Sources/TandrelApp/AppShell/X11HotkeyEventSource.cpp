#include "TandrelApp/AppShell/X11HotkeyEventSource.hpp"

#include <QSocketNotifier>

#include "Platform/X11/XKeyboardEvents.hpp"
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
    auto opened = platform::XKeyboardEvents::open();
    if (const auto* unavailable = std::get_if<platform::XKeyboardEvents::Unavailable>(&opened)) {
        if (*unavailable == platform::XKeyboardEvents::Unavailable::noDisplay) {
            Log::hotkey().publicError("hotkeys_unavailable_no_x_display");
        } else {
            Log::hotkey().publicError("hotkeys_unavailable_no_xinput2");
        }
        return false;
    }
    keyboard_ = std::move(std::get<std::unique_ptr<platform::XKeyboardEvents>>(opened));
    handler_ = std::move(handler);
    notifier_ = std::make_unique<QSocketNotifier>(keyboard_->fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readPendingEvents(); });
    return true;
}

void X11HotkeyEventSource::stop()
{
    notifier_.reset();
    handler_ = nullptr;
    modifiersDown_.clear();
    keysDown_.clear();
    keyboard_.reset();
    ++generation_;
}

void X11HotkeyEventSource::grabCombination(std::uint64_t modifiers, std::uint16_t keyCode)
{
    const std::optional<char> letter = letterForShortcutKeyCode(keyCode);
    if (!keyboard_ || !letter) {
        return;
    }
    // Refused when another client holds the combination: raw events still report it, it is only
    // typed into the focused window as well.
    if (!keyboard_->grabCombination(*letter, xModifiersFor(modifiers))) {
        Log::hotkey().publicError("hotkey_combination_grab_refused");
    }
}

void X11HotkeyEventSource::readPendingEvents()
{
    if (!keyboard_) {
        return;
    }
    const std::uint64_t generation = generation_;
    const std::vector<platform::XKeyboardEvents::Event> events = keyboard_->readPending();
    if (!keyboard_->isConnected()) {
        Log::hotkey().publicError("hotkeys_x_connection_lost");
        notifier_.reset();  // a closed connection stays readable
    }
    for (const platform::XKeyboardEvents::Event& event : events) {
        if (generation_ != generation) {
            return;  // the handler stopped (or restarted) this source
        }
        deliver(shortcutKeyCodeFor(event.key).value_or(unmappedKeyCode), event.pressed);
    }
}

void X11HotkeyEventSource::deliver(std::uint16_t keyCode, bool pressed)
{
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
