#include "TandrelApp/AudioCapture/CoreAudioDuckingDeviceClient.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/SoundServerError.hpp"

namespace tandrel {

namespace {

constexpr auto answerTimeout = std::chrono::seconds(3);

std::chrono::steady_clock::time_point deadline() { return std::chrono::steady_clock::now() + answerTimeout; }

AudioDuckingDeviceClient::StreamIdentity identity(const platform::SoundSinkInput& input) {
    return {input.index, input.processID, input.applicationName};
}

}  // namespace

CoreAudioDuckingDeviceClient::CoreAudioDuckingDeviceClient(std::unique_ptr<SoundDeviceReading> inspector)
    : currentProcessID_(::getpid()), inspector_(std::move(inspector)) {}

CoreAudioDuckingDeviceClient::~CoreAudioDuckingDeviceClient() = default;

template <typename Call>
auto CoreAudioDuckingDeviceClient::withServer(Call call)
    -> std::optional<decltype(call(std::declval<platform::SoundServerContext&>()))> {
    std::lock_guard guard(lock_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!server_) {
            server_ = platform::SoundServerContext::connect("Velloro", deadline());
            if (!server_) {
                return std::nullopt;
            }
        }
        try {
            return call(*server_);
        } catch (const platform::SoundServerError&) {
            server_.reset();  // a lost connection is made again once
        }
    }
    return std::nullopt;
}

std::optional<std::vector<platform::SoundSinkInput>> CoreAudioDuckingDeviceClient::sinkInputs() {
    return withServer([](platform::SoundServerContext& server) { return server.sinkInputs(deadline()); });
}

std::optional<platform::SoundSinkInput> CoreAudioDuckingDeviceClient::find(const StreamIdentity& element) {
    const auto inputs = sinkInputs();
    if (!inputs) {
        return std::nullopt;
    }
    const auto found = std::find_if(inputs->begin(), inputs->end(),
                                    [&](const platform::SoundSinkInput& input) { return identity(input) == element; });
    return found != inputs->end() ? std::optional(*found) : std::nullopt;
}

std::optional<std::uint32_t> CoreAudioDuckingDeviceClient::defaultOutputDeviceID() { return inspector_->defaultOutputDeviceID(); }

bool CoreAudioDuckingDeviceClient::deviceExists(std::uint32_t deviceID) {
    return inspector_->outputDeviceDescription(deviceID).has_value();
}

std::optional<double> CoreAudioDuckingDeviceClient::nominalSampleRate(std::uint32_t deviceID) {
    const auto description = inspector_->outputDeviceDescription(deviceID);
    return description ? description->nominalSampleRate : std::nullopt;
}

std::vector<AudioDuckingDeviceClient::StreamIdentity> CoreAudioDuckingDeviceClient::supportedElements(ElementProperty property,
                                                                                                      std::uint32_t deviceID) {
    std::vector<StreamIdentity> elements;
    for (const platform::SoundSinkInput& input : sinkInputs().value_or(std::vector<platform::SoundSinkInput>{})) {
        if (input.sinkIndex != deviceID || input.processID == currentProcessID_) {
            continue;
        }
        if (property == ElementProperty::volume && !input.volumeWritable) {
            continue;
        }
        elements.push_back(identity(input));
    }
    return elements;
}

std::optional<bool> CoreAudioDuckingDeviceClient::isMuted(const StreamIdentity& element) {
    const auto input = find(element);
    return input ? std::optional(input->muted) : std::nullopt;
}

bool CoreAudioDuckingDeviceClient::setMuted(bool muted, const StreamIdentity& element) {
    return find(element) && withServer([&](platform::SoundServerContext& server) {
                                return server.setSinkInputMuted(element.index, muted, deadline());
                            }).value_or(false);
}

std::optional<std::vector<std::uint32_t>> CoreAudioDuckingDeviceClient::channelVolumes(const StreamIdentity& element) {
    const auto input = find(element);
    return input && input->volumeWritable ? std::optional(input->channelVolumes) : std::nullopt;
}

bool CoreAudioDuckingDeviceClient::setChannelVolumes(const std::vector<std::uint32_t>& volumes, const StreamIdentity& element) {
    return find(element) && withServer([&](platform::SoundServerContext& server) {
                                return server.setSinkInputVolumes(element.index, volumes, deadline());
                            }).value_or(false);
}

AudioOutputRouteKind CoreAudioDuckingDeviceClient::defaultOutputRouteKind() {
    const std::optional<std::uint32_t> device = defaultOutputDeviceID();
    const auto description = device ? inspector_->outputDeviceDescription(*device) : std::nullopt;
    return description ? AudioRouteClassifier::outputRouteClassification(*description).kind : AudioOutputRouteKind::unknown;
}

AudioOutputActivityStatus CoreAudioDuckingDeviceClient::outputActivityStatus() {
    const auto inputs = sinkInputs();
    if (!inputs) {
        return AudioOutputActivityStatus::unknown;
    }
    const bool active = std::any_of(inputs->begin(), inputs->end(), [&](const platform::SoundSinkInput& input) {
        return !input.corked && input.processID && *input.processID > 0 && *input.processID != currentProcessID_;
    });
    return active ? AudioOutputActivityStatus::active : AudioOutputActivityStatus::inactive;
}

}  // namespace tandrel
