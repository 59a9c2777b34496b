#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Concurrency/SerialQueue.hpp"

namespace tandrel {

namespace platform {
class SoundServerContext;
}

// Short effects by name ("Tink", "Purr", "Glass"): the file "<name>.wav" of the effects folder,
// else the application's drawn effect of that name, kept in the sound server's sample cache once
// loaded, so that a repeated effect starts without delay. Calls from any thread return at once;
// all state lives on the player's own queue.
class SystemSoundPlayer {
public:
    // The samples are stored on the server as "<clientName>.<name>", under `clientName`'s connection.
    SystemSoundPlayer(std::filesystem::path soundFolder, std::string clientName);
    // Removes the samples it stored, after the effects already asked for.
    ~SystemSoundPlayer();
    SystemSoundPlayer(const SystemSoundPlayer&) = delete;
    SystemSoundPlayer& operator=(const SystemSoundPlayer&) = delete;

    // Loads the effects ahead, so that their first use is as quick as the next.
    void prewarm(std::vector<std::string> names);
    // A name with neither a file nor a drawn effect plays nothing and logs nothing; a sound that
    // cannot be loaded logs "failed_to_load_system_sound" and is tried again at the next use.
    void play(std::string name);
    // Returns once the effects asked for so far have been loaded and started.
    void waitUntilIdle();

private:
    // The queue's own: the server's name of the effect's sample, or none.
    const std::string* sampleFor(const std::string& name);
    platform::SoundServerContext* connection();
    void forgetConnection();

    std::filesystem::path soundFolder_;
    std::string clientName_;
    std::unique_ptr<platform::SoundServerContext> context_;
    // Effect name → sample name on the server.
    std::map<std::string, std::string> soundIDs_;
    // Last, so that it stops before the state its work touches goes.
    SerialQueue queue_{"com.pavik.tandrel.system-sound-player"};
};

}  // namespace tandrel
