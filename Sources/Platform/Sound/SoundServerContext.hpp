#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Sound/SoundDevices.hpp"

namespace tandrel::platform {

// A client connection (libpulse context) to the user's sound server: PulseAudio, or PipeWire's
// PulseAudio service. It runs a main loop of its own, driven only while one of its calls waits, so
// it needs no thread. Never starts a sound server.
class SoundServerContext {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    // The ready connection, or nullptr when no sound server answered before `deadline`.
    static std::unique_ptr<SoundServerContext> connect(const std::string& clientName, Deadline deadline);
    ~SoundServerContext();
    SoundServerContext(const SoundServerContext&) = delete;
    SoundServerContext& operator=(const SoundServerContext&) = delete;

    // A record stream on the default source can be created before `deadline`. The stream is
    // created corked and closed at once: no sample is captured.
    bool canOpenDefaultSourceRecordStream(Deadline deadline);

    // The name of the source with server index `index`, or none when there is no such source.
    // Throws SoundServerError (timedOut, connectionLost) when the server does not answer.
    std::optional<std::string> sourceName(std::uint32_t index, Deadline deadline);

    // The server's defaults, sinks and sources, in the server's order. Throws SoundServerError.
    SoundDeviceList devices(Deadline deadline);

    // The server's sample cache: short sounds the server keeps under a name, shared by all its
    // clients, that play at once without a stream of ours. Each call throws SoundServerError
    // (timedOut, connectionLost, streamFailed) when the server does not do it.
    // Stores mono float samples as `name`, replacing a sample of that name.
    void uploadSample(const std::string& name, const std::vector<float>& samples, int sampleRate, Deadline deadline);
    // Plays `name` once on the default sink as an event sound, at the volume the server gives
    // events; false when the cache holds no such sample.
    bool playSample(const std::string& name, Deadline deadline);
    // False when the cache held no such sample.
    bool removeSample(const std::string& name, Deadline deadline);

    // Makes the source named `name` the server's default input, for every application.
    // Throws SoundServerError (noSuchDevice when the server refused the name, timedOut, connectionLost).
    void setDefaultSource(const std::string& name, Deadline deadline);

    // Whether a record stream on the named source can be created (corked, closed at once).
    bool canOpenRecordStream(const std::string& sourceName, Deadline deadline);

    // Every application's playback stream, in the server's order. Throws SoundServerError.
    std::vector<SoundSinkInput> sinkInputs(Deadline deadline);
    // Every application's record stream, in the server's order, and the owner of every playback
    // stream: who captures and who plays. Throw SoundServerError.
    std::vector<SoundSourceOutput> sourceOutputs(Deadline deadline);
    std::vector<std::pair<SoundStreamOwner, bool>> sinkInputOwners(Deadline deadline);  // owner, corked
    // Whether the source with server index `index` is running: some stream records from it.
    // False when there is no such source. Throws SoundServerError.
    bool isSourceRunning(std::uint32_t index, Deadline deadline);

    // Whether the server took the new mute state or channel volumes of a playback stream.
    // Throw SoundServerError (timedOut, connectionLost) when the server does not answer.
    bool setSinkInputMuted(std::uint32_t index, bool muted, Deadline deadline);
    bool setSinkInputVolumes(std::uint32_t index, const std::vector<std::uint32_t>& channelVolumes, Deadline deadline);

    // The loaded modules, and unloading one. Throw SoundServerError.
    std::vector<SoundModuleInfo> modules(Deadline deadline);
    bool unloadModule(std::uint32_t index, Deadline deadline);

private:
    struct State;
    explicit SoundServerContext(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Whether this process can open the default audio source: connect, open a corked record stream,
// close both, all within `timeout`.
bool canOpenDefaultAudioSource(const std::string& clientName, std::chrono::milliseconds timeout);

}  // namespace tandrel::platform
