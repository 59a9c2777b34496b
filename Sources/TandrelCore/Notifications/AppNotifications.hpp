#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace tandrel {

// The notifications through which the system's processes tell each other that something happened.
// Each is a signal on the user's D-Bus session bus (path /com/pavik/tandrel, interface
// com.pavik.tandrel, member = the last dotted component of the name) with no arguments: the name
// alone is the message.
class AppNotifications {
public:
    static constexpr std::string_view dataDidChange = "com.pavik.tandrel.dataChanged";
    static constexpr std::string_view developmentMeetingDidComplete = "com.pavik.tandrel.developmentMeetingDidComplete";
    static constexpr std::string_view objectPath = "/com/pavik/tandrel";
    static constexpr std::string_view interfaceName = "com.pavik.tandrel";

    // Posting never fails: without a session bus it logs and returns.
    static void postDataDidChange();
    static void postDevelopmentMeetingDidComplete();
    static void post(std::string_view name);
};

// Calls `handler` on a background thread of its own each time the named notification arrives,
// from any process of the user, until the observer is destroyed. A handler that throws is logged
// ("notification_handler_threw") and keeps receiving the next notifications. Construction fails
// with a SystemError when no session bus can be reached.
class AppNotificationObserver {
public:
    AppNotificationObserver(std::string_view name, std::function<void()> handler);
    ~AppNotificationObserver();
    AppNotificationObserver(const AppNotificationObserver&) = delete;
    AppNotificationObserver& operator=(const AppNotificationObserver&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tandrel
