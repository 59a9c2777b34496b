#include "TandrelCore/Notifications/AppNotifications.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "Platform/SystemError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::string memberOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

}  // namespace

void AppNotifications::postDataDidChange() { post(dataDidChange); }

void AppNotifications::postDevelopmentMeetingDidComplete() { post(developmentMeetingDidComplete); }

void AppNotifications::post(std::string_view name) {
    sd_bus* bus = nullptr;
    int result = sd_bus_open_user(&bus);
    if (result >= 0) {
        result = sd_bus_emit_signal(bus, std::string(objectPath).c_str(), std::string(interfaceName).c_str(),
                                    memberOf(name).c_str(), nullptr);
    }
    if (result >= 0) {
        result = sd_bus_flush(bus);
    }
    if (result < 0) {
        Log::paths().publicError("notification_post_failed", {LogPublicField::errorCode(-result)});
    }
    sd_bus_flush_close_unref(bus);
}

struct AppNotificationObserver::State {
    sd_bus* bus = nullptr;
    int stopEvent = -1;
    std::function<void()> handler;
    std::thread dispatcher;

    ~State() {
        if (stopEvent >= 0) {
            close(stopEvent);
        }
        sd_bus_flush_close_unref(bus);
    }

    static int onSignal(sd_bus_message*, void* userData, sd_bus_error*) {
        static_cast<State*>(userData)->handler();
        return 0;
    }

    void dispatchUntilStopped() {
        while (true) {
            int processed;
            while ((processed = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (processed < 0) {
                return;
            }
            pollfd descriptors[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                                     {stopEvent, POLLIN, 0}};
            if (poll(descriptors, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if (descriptors[1].revents != 0) {
                return;
            }
        }
    }
};

AppNotificationObserver::AppNotificationObserver(std::string_view name, std::function<void()> handler)
    : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    int result = sd_bus_open_user(&state_->bus);
    if (result < 0) {
        throw SystemError(-result, "Could not connect to the D-Bus session bus");
    }
    const std::string match = "type='signal',path='" + std::string(AppNotifications::objectPath) + "',interface='" +
                              std::string(AppNotifications::interfaceName) + "',member='" + memberOf(name) + "'";
    result = sd_bus_add_match(state_->bus, nullptr, match.c_str(), &State::onSignal, state_.get());
    if (result < 0) {
        throw SystemError(-result, "Could not observe " + std::string(name));
    }
    state_->stopEvent = eventfd(0, EFD_CLOEXEC);
    if (state_->stopEvent < 0) {
        throw SystemError(errno, "Could not create the observer's stop event");
    }
    state_->dispatcher = std::thread([state = state_.get()] { state->dispatchUntilStopped(); });
}

AppNotificationObserver::~AppNotificationObserver() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(state_->stopEvent, &one, sizeof one);
    state_->dispatcher.join();
}

}  // namespace tandrel
