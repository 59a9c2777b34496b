// Desktop notifications over the private session bus of scripts/with-test-services, received by
// a stand-in notification server of the test's own.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <mutex>
#include <string>
#include <vector>

#include "Platform/Bus/DesktopNotifications.hpp"
#include "Platform/SystemError.hpp"
#include "Platform/Support/SessionBusServiceStandIn.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel::platform {
namespace {

// Answers Notify with ids 1, 2, ... and records what it was sent.
class NotificationServerStandIn {
public:
    struct Received {
        std::string application;
        std::string summary;
        std::string body;
        int timeout;
    };

    bool start()
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &NotificationServerStandIn::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return service_.start(desktopNotificationsService, desktopNotificationsPath, desktopNotificationsService, vtable, this);
    }

    std::vector<Received> received()
    {
        std::lock_guard guard(lock_);
        return received_;
    }

private:
    static int onNotify(sd_bus_message* message, void* data, sd_bus_error*)
    {
        auto* self = static_cast<NotificationServerStandIn*>(data);
        const char* application = nullptr;
        std::uint32_t replaces = 0;
        const char* icon = nullptr;
        const char* summary = nullptr;
        const char* body = nullptr;
        int result = sd_bus_message_read(message, "susss", &application, &replaces, &icon, &summary, &body);
        if (result >= 0) {
            result = sd_bus_message_skip(message, "asa{sv}");
        }
        int timeout = 0;
        if (result >= 0) {
            result = sd_bus_message_read(message, "i", &timeout);
        }
        if (result < 0) {
            return result;
        }
        std::uint32_t id = 0;
        {
            std::lock_guard guard(self->lock_);
            self->received_.push_back({application, summary, body, timeout});
            id = static_cast<std::uint32_t>(self->received_.size());
        }
        return sd_bus_reply_method_return(message, "u", id);
    }

    std::mutex lock_;
    std::vector<Received> received_;
    // Last: it stops answering before what its answers use goes.
    SessionBusServiceStandIn service_;
};

TEST(DesktopNotifications, ReachTheNotificationServerAndAMissingServerIsAnError)
{
    sd_bus* probe = nullptr;
    if (sd_bus_open_user(&probe) < 0) {
        TANDREL_MISSING_SERVICE("needs a session bus: run the tests through scripts/with-test-services");
    }
    sd_bus_flush_close_unref(probe);

    EXPECT_THROW(showDesktopNotification({"Velloro", "Standup", "starts in 1 min", std::chrono::milliseconds(-1)}), SystemError)
        << "without a notification server the notice is reported as not shown";

    NotificationServerStandIn server;
    ASSERT_TRUE(server.start());
    EXPECT_EQ(showDesktopNotification({"Velloro", "Standup", "09:00 – 09:30 · starts in 1 min", std::chrono::milliseconds(5000)}), 1u);
    EXPECT_EQ(showDesktopNotification({"Velloro", "Review", "Starting now", std::chrono::milliseconds(-1)}), 2u);
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].application, "Velloro");
    EXPECT_EQ(received[0].summary, "Standup");
    EXPECT_EQ(received[0].body, "09:00 – 09:30 · starts in 1 min");
    EXPECT_EQ(received[0].timeout, 5000);
    EXPECT_EQ(received[1].timeout, -1);
}

}  // namespace
}  // namespace tandrel::platform
