#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

namespace platform {
class SoundClipPlayer;
}

// The countdown mode's clips: the presets shipped in the resource folder and the one the user
// imported, played through the sound server. At most one clip plays; starting one ends the last.
// Main thread only.
class SoundController {
public:
    struct Preset {
        std::string_view id;
        std::string_view label;
    };
    // The clips shipped in the resource folder, in the order the settings list them.
    static constexpr std::array<Preset, 2> lanternClockPresets{{{"bbc_world_news", "BBC World News"}, {"ndtv", "NDTV"}}};
    static constexpr std::array<std::string_view, 3> lanternClockClipLabels{"BBC World News", "NDTV", "Custom…"};

    // `resourceFolder` holds the presets' "audio" folder.
    explicit SoundController(std::filesystem::path resourceFolder);
    ~SoundController();

    // Plays clip `id` ("bbc_world_news", "ndtv", or "custom" with `customPath`). A clip that cannot
    // be found is logged and nothing plays; one that cannot be decoded plays nothing, and then
    // `onFinished` is never called. `onFinished` runs on the player's thread: post it on.
    void playLanternClockClip(const std::string& id, const std::optional<std::string>& customPath,
                              std::function<void()> onFinished = {});
    void stopLanternClockClip();

    static std::string labelForClip(const std::string& id, const std::optional<std::string>& customPath);

    // Copies `source` to "custom.<its extension>" in the support folder's "audio" folder, through
    // a temporary copy beside it, and returns that path. Throws std::filesystem::filesystem_error;
    // the stored clip stays as it was.
    static std::filesystem::path importCustomClip(const std::filesystem::path& source,
                                                  const std::filesystem::path& supportFolder);

private:
    std::optional<std::filesystem::path> presetFile(const std::string& id) const;

    std::filesystem::path resourceFolder_;
    std::unique_ptr<platform::SoundClipPlayer> current_;
};

}  // namespace tandrel
