#include "TandrelCore/Notifications/AppNotifications.hpp"

#include <string>

#include "Platform/Bus/SessionBus.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

platform::SessionBusSignal signalOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return {std::string(AppNotifications::objectPath), std::string(AppNotifications::interfaceName),
            std::string(dot == std::string_view::npos ? name : name.substr(dot + 1))};
}

}  // namespace

void AppNotifications::postDataDidChange() { post(dataDidChange); }

void AppNotifications::postDevelopmentMeetingDidComplete() { post(developmentMeetingDidComplete); }

void AppNotifications::post(std::string_view name) {
    try {
        platform::emitSessionBusSignal(signalOf(name));
    } catch (const platform::SystemError& error) {
        Log::paths().publicError("notification_post_failed", {LogPublicField::errorCode(error.errorNumber())});
    }
}

struct AppNotificationObserver::State {
    platform::SessionBusSubscription subscription;

    State(std::string_view name, std::function<void()> handler)
        : subscription(signalOf(name), std::move(handler), [](const platform::SessionBusSubscription::Failure& failure) {
              if (failure.kind == platform::SessionBusSubscription::Failure::Kind::handlerThrew) {
                  Log::paths().publicError("notification_handler_threw");
              } else {
                  Log::paths().publicError("notification_observer_disconnected",
                                           {LogPublicField::errorCode(failure.errorNumber)});
              }
          }) {}
};

AppNotificationObserver::AppNotificationObserver(std::string_view name, std::function<void()> handler)
    : state_(std::make_unique<State>(name, std::move(handler))) {}

AppNotificationObserver::~AppNotificationObserver() = default;

}  // namespace tandrel
