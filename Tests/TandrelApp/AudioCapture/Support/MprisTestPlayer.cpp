#include "Support/MprisTestPlayer.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace tandrel::testing {

namespace {

const sd_bus_vtable playerVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Play", "", "", nullptr, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", nullptr, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", nullptr, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("PlaybackStatus", "s", nullptr, 0, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

MprisTestPlayer::MprisTestPlayer(const std::string& tag, std::string status)
    : busName_("org.mpris.MediaPlayer2." + tag + "p" + std::to_string(::getpid())), status_(std::move(status))
{
    // The vtable's handlers are filled here: the table above only names the members.
    static sd_bus_vtable table[sizeof(playerVTable) / sizeof(playerVTable[0])];
    static std::once_flag filled;
    std::call_once(filled, [] {
        std::memcpy(table, playerVTable, sizeof(playerVTable));
        for (sd_bus_vtable& entry : table) {
            if (entry.type == _SD_BUS_VTABLE_METHOD) {
                entry.x.method.handler = &MprisTestPlayer::onMethod;
            } else if (entry.type == _SD_BUS_VTABLE_PROPERTY) {
                entry.x.property.get = &MprisTestPlayer::onStatus;
            }
        }
    });
    if (!service_.start(busName_.c_str(), "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", table, this)) {
        throw std::runtime_error("the test media player could not join the session bus");
    }
}

std::string MprisTestPlayer::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

void MprisTestPlayer::setStatus(std::string status)
{
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
}

int MprisTestPlayer::onMethod(sd_bus_message* message, void* self, sd_bus_error*)
{
    auto& player = *static_cast<MprisTestPlayer*>(self);
    const std::string member = sd_bus_message_get_member(message);
    {
        std::lock_guard lock(player.mutex_);
        if (member == "Play") {
            ++player.playCalls_;
            player.status_ = "Playing";
        } else if (member == "Pause") {
            ++player.pauseCalls_;
            player.status_ = "Paused";
        } else {
            player.status_ = player.status_ == "Playing" ? "Paused" : "Playing";
        }
    }
    return sd_bus_reply_method_return(message, "");
}

int MprisTestPlayer::onStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                              sd_bus_error*)
{
    return sd_bus_message_append(reply, "s", static_cast<MprisTestPlayer*>(self)->status().c_str());
}

}  // namespace tandrel::testing
