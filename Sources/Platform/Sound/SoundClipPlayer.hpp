#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::platform {

// Plays one clip of mono float samples on the sound server's default sink, from a thread of its
// own. Destroying or stopping it ends the clip early. Never starts a sound server.
class SoundClipPlayer {
public:
    enum class Outcome { played, stopped, failed };
    // Runs on the player's thread once the clip ended: `played` after the server drained every
    // sample, `stopped` when stopped first, `failed` when no server took the stream.
    using Finished = std::function<void(Outcome)>;

    SoundClipPlayer(std::string clientName, std::vector<float> samples, int sampleRate, Finished onFinished);
    ~SoundClipPlayer();
    SoundClipPlayer(const SoundClipPlayer&) = delete;
    SoundClipPlayer& operator=(const SoundClipPlayer&) = delete;

    // Returns once the clip has ended.
    void stop();

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tandrel::platform
