#include "TandrelApp/AudioCapture/CoreAudioTapInfrastructure.hpp"

#include <algorithm>
#include <chrono>

#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/SoundServerError.hpp"
#include "TandrelApp/AudioCapture/CoreAudioSystemRecorderError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using Code = CoreAudioSystemRecorderError::Code;
constexpr auto tapAnswerTimeout = std::chrono::seconds(3);
// The server's "no such entity" error number: no default output, or no monitor of it.
constexpr std::int32_t noEntityStatus = 5;

std::chrono::steady_clock::time_point tapAnswerDeadline() { return std::chrono::steady_clock::now() + tapAnswerTimeout; }

}  // namespace

CoreAudioTapInfrastructure::CoreAudioTapInfrastructure() = default;
CoreAudioTapInfrastructure::~CoreAudioTapInfrastructure() = default;

CoreAudioTapInfrastructure& CoreAudioTapInfrastructure::shared() {
    static CoreAudioTapInfrastructure infrastructure;
    return infrastructure;
}

platform::SoundServerContext* CoreAudioTapInfrastructure::connectedLocked() {
    if (!server_) {
        server_ = platform::SoundServerContext::connect("Velloro", tapAnswerDeadline());
    }
    return server_.get();
}

CoreAudioTapInfrastructure::Devices CoreAudioTapInfrastructure::ensure() {
    std::lock_guard guard(lock_);
    std::optional<platform::SoundDeviceList> list;
    for (int attempt = 0; attempt < 2 && !list; ++attempt) {
        platform::SoundServerContext* server = connectedLocked();
        if (server == nullptr) {
            devices_.reset();
            throw platform::SoundServerError::noServerRunning();
        }
        try {
            list = server->devices(tapAnswerDeadline());
        } catch (const platform::SoundServerError&) {
            server_.reset();  // a lost connection is made again once
            if (attempt == 1) {
                devices_.reset();
                throw;
            }
        }
    }
    const auto sink = std::find_if(list->sinks.begin(), list->sinks.end(),
                                   [&](const platform::SoundDeviceInfo& device) { return device.name == list->defaultSinkName; });
    if (sink == list->sinks.end()) {
        devices_.reset();
        throw CoreAudioSystemRecorderError::withStatus(Code::tapCreationFailed, noEntityStatus);
    }
    const auto monitor = std::find_if(list->sources.begin(), list->sources.end(), [&](const platform::SoundDeviceInfo& source) {
        return source.monitorOfSink == sink->index;
    });
    if (monitor == list->sources.end()) {
        devices_.reset();
        throw CoreAudioSystemRecorderError::withStatus(Code::aggregateDeviceCreationFailed, noEntityStatus);
    }
    if (sink->sampleRate == 0 || sink->channels == 0) {
        devices_.reset();
        throw CoreAudioSystemRecorderError::withStatus(Code::tapFormatUnavailable, noEntityStatus);
    }
    Devices current{sink->name, monitor->name, AudioStreamFormat::float32(sink->sampleRate, sink->channels)};
    if (devices_ != current) {
        devices_ = current;
        Log::systemAudio().publicNotice("shared_tap_infrastructure_ready_tap");
    }
    return current;
}

void CoreAudioTapInfrastructure::invalidate() {
    std::lock_guard guard(lock_);
    devices_.reset();
}

std::optional<std::string> CoreAudioTapInfrastructure::currentDefaultSinkName() {
    std::lock_guard guard(lock_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::SoundServerContext* server = connectedLocked();
        if (server == nullptr) {
            return std::nullopt;
        }
        try {
            return server->devices(tapAnswerDeadline()).defaultSinkName;
        } catch (const platform::SoundServerError&) {
            server_.reset();
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
