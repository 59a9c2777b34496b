#include "TandrelApp/AudioCapture/SoundController.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Sound/SoundClipPlayer.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

SoundController::SoundController(fs::path resourceFolder) : resourceFolder_(std::move(resourceFolder)) {}

SoundController::~SoundController() = default;

std::optional<fs::path> SoundController::presetFile(const std::string& id) const
{
    const bool known = std::any_of(lanternClockPresets.begin(), lanternClockPresets.end(),
                                   [&](const Preset& preset) { return preset.id == id; });
    if (!known) {
        return std::nullopt;
    }
    for (const char* extension : {".mp3", ".m4a", ".wav"}) {
        const fs::path candidate = resourceFolder_ / "audio" / (id + extension);
        std::error_code error;
        if (fs::exists(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

void SoundController::playLanternClockClip(const std::string& id, const std::optional<std::string>& customPath,
                                           std::function<void()> onFinished)
{
    stopLanternClockClip();
    const std::optional<fs::path> file = id == "custom" && customPath ? std::optional<fs::path>(*customPath) : presetFile(id);
    std::error_code error;
    if (!file || !fs::exists(*file, error)) {
        Log::app().publicNotice("lantern_s_clock_audio_clip_not_found");
        return;
    }
    WavReader::WavData clip;
    try {
        // The reader decodes by content, whatever the file's extension says.
        clip = WavReader::readFloatMonoWAV(*file);
    } catch (...) {
        return;
    }
    current_ = std::make_unique<platform::SoundClipPlayer>(
        "Velloro", std::move(clip.samples), static_cast<int>(clip.sampleRate),
        [onFinished = std::move(onFinished)](platform::SoundClipPlayer::Outcome outcome) {
            if (outcome == platform::SoundClipPlayer::Outcome::failed) {
                Log::app().publicError("lantern_clock_audio_clip_playback_failed");
            }
            if (onFinished) {
                onFinished();
            }
        });
}

void SoundController::stopLanternClockClip() { current_.reset(); }

std::string SoundController::labelForClip(const std::string& id, const std::optional<std::string>& customPath)
{
    if (id == "custom") {
        return customPath ? fs::path(*customPath).filename().string() : std::string(lanternClockClipLabels[2]);
    }
    for (const Preset& preset : lanternClockPresets) {
        if (preset.id == id) {
            return std::string(preset.label);
        }
    }
    return std::string(lanternClockPresets[0].label);
}

fs::path SoundController::importCustomClip(const fs::path& source, const fs::path& supportFolder)
{
    const fs::path folder = supportFolder / "audio";
    fs::create_directories(folder);
    // The extension as the file has it, case and all ("Jingle.M4A" gives "custom.M4A").
    std::string extension = source.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    const fs::path destination = folder / ("custom." + extension);
    const fs::path staged = folder / ("custom_import_" + newUUIDText() + "." + extension);
    fs::copy_file(source, staged, fs::copy_options::overwrite_existing);
    // Replaces an earlier clip of the same extension in one step; a failure leaves the staged copy.
    fs::rename(staged, destination);
    return destination;
}

}  // namespace tandrel
