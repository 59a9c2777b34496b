#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tandrel::platform {

// The object path at which a well-known name serves org.freedesktop.Application: "/" and the
// name with its dots as slashes ("com.pavik.velloro.Dev" → "/com/pavik/velloro/Dev").
std::string applicationObjectPath(std::string_view busName);

// This process's well-known name on the session bus, with org.freedesktop.Application served at
// the derived path: the one running instance of a channel, which a second launch or a desktop
// launcher raises through Activate.
class ApplicationBusName {
public:
    // Runs on the bus thread for every Activate call; it must not throw.
    using ActivateHandler = std::function<void()>;

    // The claimed name; null when another connection owns it. Throws SystemError when no session
    // bus can be reached or the bus refuses the name.
    static std::unique_ptr<ApplicationBusName> claim(const std::string& busName, ActivateHandler onActivate);
    ~ApplicationBusName();
    ApplicationBusName(const ApplicationBusName&) = delete;
    ApplicationBusName& operator=(const ApplicationBusName&) = delete;

private:
    struct State;
    explicit ApplicationBusName(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Calls org.freedesktop.Application.Activate (no platform data) on the owner of `busName` and
// waits for its answer. Throws SystemError when the bus or the owner cannot be reached or the
// owner answers with an error.
void activateApplication(const std::string& busName);

}  // namespace tandrel::platform
