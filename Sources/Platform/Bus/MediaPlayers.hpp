#pragma once

#include <optional>
#include <string>
#include <vector>

struct sd_bus;

namespace tandrel::platform {

// The session's media players that speak MPRIS (bus names "org.mpris.MediaPlayer2.*"), asked one
// by one: unlike a play/pause key, which toggles whichever player owns it, a pause sent here reaches
// exactly the player it names. One connection per instance; not thread-safe.
class MediaPlayers {
public:
    // Throws SystemError when no session bus can be reached.
    MediaPlayers();
    ~MediaPlayers();
    MediaPlayers(const MediaPlayers&) = delete;
    MediaPlayers& operator=(const MediaPlayers&) = delete;

    // Bus names of the players whose PlaybackStatus is "Playing", in the bus's order. A player that
    // does not answer is left out. Throws SystemError when the bus cannot list its names.
    std::vector<std::string> playingPlayers();
    // "Playing", "Paused" or "Stopped"; none when the player is gone or does not answer.
    std::optional<std::string> playbackStatus(const std::string& busName);
    // Throw SystemError when the player refuses the call or is gone.
    void pause(const std::string& busName);
    void play(const std::string& busName);

private:
    void callPlayer(const std::string& busName, const char* method);

    ::sd_bus* bus_ = nullptr;
};

}  // namespace tandrel::platform
