#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <systemd/sd-bus.h>

#include "Platform/Support/SessionBusServiceStandIn.hpp"

namespace tandrel::testing {

// A media player on the session bus that answers the MPRIS player calls a pauser makes
// (Play, Pause, PlayPause and the PlaybackStatus property), serving from a thread of its own.
class MprisTestPlayer {
public:
    // Owns "org.mpris.MediaPlayer2.<tag>p<pid>" with the given status ("Playing", "Paused", "Stopped").
    MprisTestPlayer(const std::string& tag, std::string status);

    const std::string& busName() const { return busName_; }
    std::string status() const;
    // What the user does on the player itself.
    void setStatus(std::string status);
    int playCalls() const { return playCalls_; }
    int pauseCalls() const { return pauseCalls_; }

private:
    static int onMethod(sd_bus_message* message, void* self, sd_bus_error* error);
    static int onStatus(sd_bus* bus, const char* path, const char* interface, const char* property,
                        sd_bus_message* reply, void* self, sd_bus_error* error);

    std::string busName_;
    mutable std::mutex mutex_;
    std::string status_;
    std::atomic<int> playCalls_{0};
    std::atomic<int> pauseCalls_{0};
    platform::SessionBusServiceStandIn service_;
};

}  // namespace tandrel::testing
