#include "TandrelApp/AudioCapture/SystemSoundPlayer.hpp"

#include <chrono>
#include <utility>

#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/SoundServerError.hpp"
#include "TandrelApp/AudioCapture/SystemSoundEffects.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

// An effect is short: a server that takes longer than this is treated as absent for this use.
constexpr auto serverAnswerTimeout = std::chrono::seconds(2);
constexpr int drawnSampleRate = 44100;

std::chrono::steady_clock::time_point answerDeadline() { return std::chrono::steady_clock::now() + serverAnswerTimeout; }

}  // namespace

SystemSoundPlayer::SystemSoundPlayer(fs::path soundFolder, std::string clientName)
    : soundFolder_(std::move(soundFolder)), clientName_(std::move(clientName))
{
}

SystemSoundPlayer::~SystemSoundPlayer()
{
    queue_.sync([this] {
        // Best effort: a server that went away took the samples with it.
        if (context_) {
            for (const auto& [name, sample] : soundIDs_) {
                try {
                    context_->removeSample(sample, answerDeadline());
                } catch (const platform::SoundServerError&) {
                    break;
                }
            }
        }
        soundIDs_.clear();
        context_.reset();
    });
}

void SystemSoundPlayer::prewarm(std::vector<std::string> names)
{
    queue_.async([this, names = std::move(names)] {
        for (const std::string& name : names) {
            sampleFor(name);
        }
    });
}

void SystemSoundPlayer::play(std::string name)
{
    queue_.async([this, name = std::move(name)] {
        const std::string* sample = sampleFor(name);
        if (sample == nullptr) {
            return;
        }
        try {
            if (!context_->playSample(*sample, answerDeadline())) {
                // The server lost the sample (it restarted, or another client removed it): load it anew.
                soundIDs_.erase(name);
                if ((sample = sampleFor(name)) != nullptr) {
                    context_->playSample(*sample, answerDeadline());
                }
            }
        } catch (const platform::SoundServerError&) {
            Log::app().publicError("system_sound_play_failed");
            forgetConnection();
        }
    });
}

void SystemSoundPlayer::waitUntilIdle()
{
    queue_.sync([] {});
}

platform::SoundServerContext* SystemSoundPlayer::connection()
{
    if (!context_) {
        context_ = platform::SoundServerContext::connect(clientName_, answerDeadline());
    }
    return context_.get();
}

void SystemSoundPlayer::forgetConnection()
{
    // Samples live on the server of the connection; a new connection loads them again.
    soundIDs_.clear();
    context_.reset();
}

const std::string* SystemSoundPlayer::sampleFor(const std::string& name)
{
    if (const auto known = soundIDs_.find(name); known != soundIDs_.end()) {
        return &known->second;
    }
    const fs::path file = soundFolder_ / (name + ".wav");
    std::error_code error;
    const bool hasFile = fs::is_regular_file(file, error);
    std::optional<std::vector<float>> drawn;
    if (!hasFile && !(drawn = synthesizedSystemSound(name, drawnSampleRate))) {
        return nullptr;
    }
    const std::string sample = clientName_ + "." + name;
    try {
        // A file of the effects folder takes the place of the drawn effect of its name.
        const WavReader::WavData sound =
            hasFile ? WavReader::readFloatMonoWAV(file) : WavReader::WavData{drawnSampleRate, std::move(*drawn)};
        platform::SoundServerContext* server = connection();
        if (server == nullptr) {
            throw platform::SoundServerError::noServerRunning();
        }
        server->uploadSample(sample, sound.samples, static_cast<int>(sound.sampleRate), answerDeadline());
    } catch (const platform::SoundServerError&) {
        Log::app().publicError("failed_to_load_system_sound");
        forgetConnection();
        return nullptr;
    } catch (...) {
        // A file that is no sound this player can read.
        Log::app().publicError("failed_to_load_system_sound");
        return nullptr;
    }
    return &soundIDs_.emplace(name, sample).first->second;
}

}  // namespace tandrel
