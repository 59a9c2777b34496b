#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "TandrelApp/AudioCapture/AudioDuckingDeviceClient.hpp"
#include "TandrelApp/AudioCapture/SoundServerDeviceReader.hpp"

namespace tandrel {

namespace platform {
class SoundServerContext;
struct SoundSinkInput;
}

// Ducking's operations on the sound server (PulseAudio, or PipeWire's PulseAudio service), over
// one connection made again when it was lost. This process's own streams are never elements.
// Any thread; calls are serialised.
class CoreAudioDuckingDeviceClient final : public AudioDuckingDeviceClient {
public:
    explicit CoreAudioDuckingDeviceClient(std::unique_ptr<SoundDeviceReading> inspector);
    ~CoreAudioDuckingDeviceClient() override;

    std::optional<std::uint32_t> defaultOutputDeviceID() override;
    bool deviceExists(std::uint32_t deviceID) override;
    std::optional<double> nominalSampleRate(std::uint32_t deviceID) override;
    std::vector<StreamIdentity> supportedElements(ElementProperty property, std::uint32_t deviceID) override;
    std::optional<bool> isMuted(const StreamIdentity& element) override;
    bool setMuted(bool muted, const StreamIdentity& element) override;
    std::optional<std::vector<std::uint32_t>> channelVolumes(const StreamIdentity& element) override;
    bool setChannelVolumes(const std::vector<std::uint32_t>& volumes, const StreamIdentity& element) override;
    AudioOutputRouteKind defaultOutputRouteKind() override;
    AudioOutputActivityStatus outputActivityStatus() override;

    std::int64_t currentProcessID() const noexcept { return currentProcessID_; }

private:
    std::optional<std::vector<platform::SoundSinkInput>> sinkInputs();
    std::optional<platform::SoundSinkInput> find(const StreamIdentity& element);
    template <typename Call>
    auto withServer(Call call) -> std::optional<decltype(call(std::declval<platform::SoundServerContext&>()))>;

    std::int64_t currentProcessID_;
    std::unique_ptr<SoundDeviceReading> inspector_;
    std::mutex lock_;
    std::unique_ptr<platform::SoundServerContext> server_;
};

}  // namespace tandrel
