#include "Platform/Bus/MediaPlayers.hpp"

#include <systemd/sd-bus.h>

#include <string_view>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

namespace {

constexpr const char* playerPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr std::string_view playerNamePrefix = "org.mpris.MediaPlayer2.";

}  // namespace

MediaPlayers::MediaPlayers()
{
    const int result = sd_bus_open_user(&bus_);
    if (result < 0) {
        throw SystemError(-result, "Could not reach the D-Bus session bus to find media players");
    }
}

MediaPlayers::~MediaPlayers() { sd_bus_flush_close_unref(bus_); }

std::vector<std::string> MediaPlayers::playingPlayers()
{
    char** names = nullptr;
    const int result = sd_bus_list_names(bus_, &names, nullptr);
    if (result < 0) {
        throw SystemError(-result, "Could not list the names on the D-Bus session bus");
    }
    std::vector<std::string> playing;
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
        const std::string busName = *name;
        free(*name);
        if (busName.starts_with(playerNamePrefix) && playbackStatus(busName) == "Playing") {
            playing.push_back(busName);
        }
    }
    free(names);
    return playing;
}

std::optional<std::string> MediaPlayers::playbackStatus(const std::string& busName)
{
    char* status = nullptr;
    if (sd_bus_get_property_string(bus_, busName.c_str(), playerPath, playerInterface, "PlaybackStatus", nullptr,
                                   &status) < 0) {
        return std::nullopt;
    }
    std::string value = status;
    free(status);
    return value;
}

void MediaPlayers::callPlayer(const std::string& busName, const char* method)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int result =
        sd_bus_call_method(bus_, busName.c_str(), playerPath, playerInterface, method, &error, &reply, nullptr);
    const std::string detail = error.message != nullptr ? std::string(": ") + error.message : std::string();
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (result < 0) {
        throw SystemError(-result, std::string("The media player ") + busName + " refused " + method + detail);
    }
}

void MediaPlayers::pause(const std::string& busName) { callPlayer(busName, "Pause"); }

void MediaPlayers::play(const std::string& busName) { callPlayer(busName, "Play"); }

}  // namespace tandrel::platform
