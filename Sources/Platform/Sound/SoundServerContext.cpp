#include "Platform/Sound/SoundServerContext.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <stdexcept>

#include "Platform/Sound/SoundServerError.hpp"
#include "Platform/Sound/SoundServerObjects.hpp"

namespace tandrel::platform {

namespace {

struct MainloopFree {
    void operator()(pa_mainloop* mainloop) const { pa_mainloop_free(mainloop); }
};
struct ContextRelease {
    void operator()(pa_context* context) const { release(context); }
};
struct StreamRelease {
    void operator()(pa_stream* stream) const { release(stream); }
};

// Runs the loop until `settled` says the object left its transitional states or the deadline passes.
template <typename Settled>
bool iterateUntil(pa_mainloop* mainloop, SoundServerContext::Deadline deadline, Settled settled) {
    while (!settled()) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0 || pa_mainloop_prepare(mainloop, static_cast<int>(remaining.count())) < 0 ||
            pa_mainloop_poll(mainloop) < 0 || pa_mainloop_dispatch(mainloop) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Declared in this order so that the context goes before its main loop.
struct SoundServerContext::State {
    std::unique_ptr<pa_mainloop, MainloopFree> mainloop;
    std::unique_ptr<pa_context, ContextRelease> context;
};

SoundServerContext::SoundServerContext(std::unique_ptr<State> state) : state_(std::move(state)) {}

SoundServerContext::~SoundServerContext() = default;

std::unique_ptr<SoundServerContext> SoundServerContext::connect(const std::string& clientName, Deadline deadline) {
    auto state = std::make_unique<State>();
    state->mainloop.reset(pa_mainloop_new());
    if (!state->mainloop) {
        return nullptr;
    }
    state->context.reset(pa_context_new(pa_mainloop_get_api(state->mainloop.get()), clientName.c_str()));
    pa_context* context = state->context.get();
    if (context == nullptr || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return nullptr;
    }
    const auto settled = [&] { return isSettled(context); };
    if (!iterateUntil(state->mainloop.get(), deadline, settled) || pa_context_get_state(context) != PA_CONTEXT_READY) {
        return nullptr;
    }
    return std::unique_ptr<SoundServerContext>(new SoundServerContext(std::move(state)));
}

bool SoundServerContext::canOpenDefaultSourceRecordStream(Deadline deadline) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    std::unique_ptr<pa_stream, StreamRelease> stream(pa_stream_new(state_->context.get(), "probe", &spec, nullptr));
    if (!stream || pa_stream_connect_record(stream.get(), nullptr, nullptr, PA_STREAM_START_CORKED) < 0) {
        return false;
    }
    const auto settled = [&] { return isSettled(stream.get()); };
    return iterateUntil(state_->mainloop.get(), deadline, settled) &&
           pa_stream_get_state(stream.get()) == PA_STREAM_READY;
}

namespace {

// Drives the loop until an introspection request has ended; its callbacks deliver the answer.
void runRequest(pa_mainloop* mainloop, pa_context* context, pa_operation* operation,
                SoundServerContext::Deadline deadline) {
    if (operation == nullptr) {
        throw SoundServerError(SoundServerError::Code::connectionLost,
                               std::string("The sound server refused a request: ") + pa_strerror(pa_context_errno(context)));
    }
    const bool finished =
        finishOperation(operation, [&](auto ended) { return iterateUntil(mainloop, deadline, ended); });
    if (!finished) {
        throw SoundServerError(SoundServerError::Code::timedOut, "The sound server did not answer in time");
    }
}

// Called on this thread while runRequest drives the loop, with whether the server made a change.
void storeSuccess(pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success != 0; }

}  // namespace

void SoundServerContext::setDefaultSource(const std::string& name, Deadline deadline) {
    bool succeeded = false;
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context,
               pa_context_set_default_source(context, name.c_str(), storeSuccess, &succeeded), deadline);
    if (!succeeded) {
        throw SoundServerError(SoundServerError::Code::noSuchDevice,
                               "The sound server did not make " + name + " the default input: " +
                                   pa_strerror(pa_context_errno(context)));
    }
}

std::optional<std::string> SoundServerContext::sourceName(std::uint32_t index, Deadline deadline) {
    std::optional<std::string> name;
    // Called on this thread while runRequest drives the loop; once per source, then once at the end.
    const auto onSource = [](pa_context*, const pa_source_info* info, int end, void* userdata) {
        if (end == 0 && info != nullptr && info->name != nullptr) {
            *static_cast<std::optional<std::string>*>(userdata) = std::string(info->name);
        }
    };
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context, pa_context_get_source_info_by_index(context, index, onSource, &name),
               deadline);
    return name;
}

namespace {

std::optional<std::string> property(pa_proplist* properties, const char* key) {
    const char* value = properties != nullptr ? pa_proplist_gets(properties, key) : nullptr;
    return value != nullptr && *value != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

template <typename Info>
SoundDeviceInfo deviceInfo(const Info& info) {
    SoundDeviceInfo device;
    device.index = info.index;
    device.name = info.name != nullptr ? info.name : "";
    device.description = info.description != nullptr ? info.description : "";
    if (info.card != PA_INVALID_INDEX) {
        device.cardIndex = info.card;
    }
    device.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
    device.formFactor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    device.deviceString = property(info.proplist, PA_PROP_DEVICE_STRING);
    if (info.active_port != nullptr) {
        device.activePortType = static_cast<SoundPortType>(info.active_port->type);
    }
    device.sampleRate = info.sample_spec.rate;
    device.channels = info.sample_spec.channels;
    return device;
}

std::optional<std::int64_t> processIDProperty(pa_proplist* properties) {
    if (const std::optional<std::string> id = property(properties, PA_PROP_APPLICATION_PROCESS_ID)) {
        try {
            return std::stoll(*id);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

SoundStreamOwner streamOwner(pa_proplist* properties) {
    SoundStreamOwner owner;
    owner.processID = processIDProperty(properties);
    owner.processBinary = property(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
    owner.applicationName = property(properties, PA_PROP_APPLICATION_NAME);
    owner.applicationID = property(properties, PA_PROP_APPLICATION_ID);
    owner.sandboxAppID = property(properties, "pipewire.access.portal.app_id");
    return owner;
}

}  // namespace

SoundDeviceList SoundServerContext::devices(Deadline deadline) {
    SoundDeviceList list;
    pa_context* context = state_->context.get();
    pa_mainloop* mainloop = state_->mainloop.get();
    // The callbacks run on this thread while runRequest drives the loop.
    const auto onServer = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto& result = *static_cast<SoundDeviceList*>(userdata);
        if (info != nullptr && info->default_sink_name != nullptr) {
            result.defaultSinkName = info->default_sink_name;
        }
        if (info != nullptr && info->default_source_name != nullptr) {
            result.defaultSourceName = info->default_source_name;
        }
    };
    const auto onSink = [](pa_context*, const pa_sink_info* info, int end, void* userdata) {
        if (end == 0 && info != nullptr) {
            SoundDeviceInfo device = deviceInfo(*info);
            device.isRunning = info->state == PA_SINK_RUNNING;
            static_cast<SoundDeviceList*>(userdata)->sinks.push_back(std::move(device));
        }
    };
    const auto onSource = [](pa_context*, const pa_source_info* info, int end, void* userdata) {
        if (end == 0 && info != nullptr) {
            SoundDeviceInfo device = deviceInfo(*info);
            device.isRunning = info->state == PA_SOURCE_RUNNING;
            if (info->monitor_of_sink != PA_INVALID_INDEX) {
                device.monitorOfSink = info->monitor_of_sink;
            }
            static_cast<SoundDeviceList*>(userdata)->sources.push_back(std::move(device));
        }
    };
    runRequest(mainloop, context, pa_context_get_server_info(context, onServer, &list), deadline);
    runRequest(mainloop, context, pa_context_get_sink_info_list(context, onSink, &list), deadline);
    runRequest(mainloop, context, pa_context_get_source_info_list(context, onSource, &list), deadline);
    return list;
}

void SoundServerContext::uploadSample(const std::string& name, const std::vector<float>& samples, int sampleRate,
                                      Deadline deadline) {
    pa_context* context = state_->context.get();
    pa_mainloop* mainloop = state_->mainloop.get();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate), 1};
    const std::size_t bytes = samples.size() * sizeof(float);
    std::unique_ptr<pa_stream, StreamRelease> stream(pa_stream_new(context, name.c_str(), &spec, nullptr));
    if (!stream || bytes == 0 || pa_stream_connect_upload(stream.get(), bytes) < 0) {
        throw SoundServerError(SoundServerError::Code::streamFailed,
                               std::string("The sound server refused a sample: ") + pa_strerror(pa_context_errno(context)));
    }
    const auto settled = [&] { return isSettled(stream.get()); };
    if (!iterateUntil(mainloop, deadline, settled)) {
        throw SoundServerError(SoundServerError::Code::timedOut, "The sound server did not answer in time");
    }
    // An upload stream takes its whole length in one write; finishing it stores the sample.
    if (pa_stream_get_state(stream.get()) != PA_STREAM_READY ||
        pa_stream_write(stream.get(), samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0 ||
        pa_stream_finish_upload(stream.get()) < 0) {
        throw SoundServerError(SoundServerError::Code::streamFailed,
                               std::string("The sound server refused a sample: ") + pa_strerror(pa_context_errno(context)));
    }
    const auto stored = [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get())); };
    if (!iterateUntil(mainloop, deadline, stored)) {
        throw SoundServerError(SoundServerError::Code::timedOut, "The sound server did not answer in time");
    }
    if (pa_stream_get_state(stream.get()) != PA_STREAM_TERMINATED) {
        throw SoundServerError(SoundServerError::Code::streamFailed,
                               std::string("The sound server did not store a sample: ") +
                                   pa_strerror(pa_context_errno(context)));
    }
}

bool SoundServerContext::playSample(const std::string& name, Deadline deadline) {
    pa_context* context = state_->context.get();
    std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> properties(pa_proplist_new(), &pa_proplist_free);
    pa_proplist_sets(properties.get(), PA_PROP_MEDIA_ROLE, "event");
    pa_proplist_sets(properties.get(), PA_PROP_EVENT_ID, name.c_str());
    bool played = false;
    runRequest(state_->mainloop.get(), context,
               pa_context_play_sample_with_proplist(
                   context, name.c_str(), nullptr, PA_VOLUME_INVALID, properties.get(),
                   [](pa_context*, std::uint32_t sinkInput, void* userdata) {
                       *static_cast<bool*>(userdata) = sinkInput != PA_INVALID_INDEX;
                   },
                   &played),
               deadline);
    return played;
}

bool SoundServerContext::removeSample(const std::string& name, Deadline deadline) {
    pa_context* context = state_->context.get();
    bool removed = false;
    runRequest(state_->mainloop.get(), context, pa_context_remove_sample(context, name.c_str(), storeSuccess, &removed),
               deadline);
    return removed;
}

bool SoundServerContext::canOpenRecordStream(const std::string& sourceName, Deadline deadline) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    std::unique_ptr<pa_stream, StreamRelease> stream(pa_stream_new(state_->context.get(), "probe", &spec, nullptr));
    if (!stream || pa_stream_connect_record(stream.get(), sourceName.c_str(), nullptr, PA_STREAM_START_CORKED) < 0) {
        return false;
    }
    const auto settled = [&] { return isSettled(stream.get()); };
    return iterateUntil(state_->mainloop.get(), deadline, settled) &&
           pa_stream_get_state(stream.get()) == PA_STREAM_READY;
}

std::vector<SoundSinkInput> SoundServerContext::sinkInputs(Deadline deadline) {
    std::vector<SoundSinkInput> inputs;
    // Called on this thread while runRequest drives the loop; once per stream, then once at the end.
    const auto onSinkInput = [](pa_context*, const pa_sink_input_info* info, int end, void* userdata) {
        if (end != 0 || info == nullptr) {
            return;
        }
        SoundSinkInput input;
        input.index = info->index;
        input.sinkIndex = info->sink;
        input.processID = processIDProperty(info->proplist);
        input.applicationName = property(info->proplist, PA_PROP_APPLICATION_NAME);
        input.processBinary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        input.muted = info->mute != 0;
        input.corked = info->corked != 0;
        input.volumeWritable = info->has_volume != 0 && info->volume_writable != 0;
        input.channelVolumes.assign(info->volume.values, info->volume.values + info->volume.channels);
        static_cast<std::vector<SoundSinkInput>*>(userdata)->push_back(std::move(input));
    };
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context, pa_context_get_sink_input_info_list(context, onSinkInput, &inputs),
               deadline);
    return inputs;
}

std::vector<SoundSourceOutput> SoundServerContext::sourceOutputs(Deadline deadline) {
    std::vector<SoundSourceOutput> outputs;
    // Called on this thread while runRequest drives the loop; once per stream, then once at the end.
    const auto onSourceOutput = [](pa_context*, const pa_source_output_info* info, int end, void* userdata) {
        if (end != 0 || info == nullptr) {
            return;
        }
        SoundSourceOutput output;
        output.index = info->index;
        output.sourceIndex = info->source;
        output.owner = streamOwner(info->proplist);
        output.corked = info->corked != 0;
        static_cast<std::vector<SoundSourceOutput>*>(userdata)->push_back(std::move(output));
    };
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context,
               pa_context_get_source_output_info_list(context, onSourceOutput, &outputs), deadline);
    return outputs;
}

std::vector<std::pair<SoundStreamOwner, bool>> SoundServerContext::sinkInputOwners(Deadline deadline) {
    std::vector<std::pair<SoundStreamOwner, bool>> owners;
    // Called on this thread while runRequest drives the loop; once per stream, then once at the end.
    const auto onSinkInput = [](pa_context*, const pa_sink_input_info* info, int end, void* userdata) {
        if (end == 0 && info != nullptr) {
            static_cast<std::vector<std::pair<SoundStreamOwner, bool>>*>(userdata)->emplace_back(
                streamOwner(info->proplist), info->corked != 0);
        }
    };
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context, pa_context_get_sink_input_info_list(context, onSinkInput, &owners),
               deadline);
    return owners;
}

bool SoundServerContext::isSourceRunning(std::uint32_t index, Deadline deadline) {
    bool running = false;
    // Called on this thread while runRequest drives the loop; once per source, then once at the end.
    const auto onSource = [](pa_context*, const pa_source_info* info, int end, void* userdata) {
        if (end == 0 && info != nullptr) {
            *static_cast<bool*>(userdata) = info->state == PA_SOURCE_RUNNING;
        }
    };
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context, pa_context_get_source_info_by_index(context, index, onSource, &running),
               deadline);
    return running;
}

bool SoundServerContext::setSinkInputMuted(std::uint32_t index, bool muted, Deadline deadline) {
    bool succeeded = false;
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context,
               pa_context_set_sink_input_mute(context, index, muted ? 1 : 0, &storeSuccess, &succeeded), deadline);
    return succeeded;
}

bool SoundServerContext::setSinkInputVolumes(std::uint32_t index, const std::vector<std::uint32_t>& channelVolumes,
                                             Deadline deadline) {
    if (channelVolumes.empty() || channelVolumes.size() > PA_CHANNELS_MAX) {
        return false;
    }
    pa_cvolume volume{};
    volume.channels = static_cast<std::uint8_t>(channelVolumes.size());
    std::copy(channelVolumes.begin(), channelVolumes.end(), volume.values);
    bool succeeded = false;
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context,
               pa_context_set_sink_input_volume(context, index, &volume, &storeSuccess, &succeeded), deadline);
    return succeeded;
}

std::vector<SoundModuleInfo> SoundServerContext::modules(Deadline deadline) {
    std::vector<SoundModuleInfo> modules;
    // Called on this thread while runRequest drives the loop; once per module, then once at the end.
    const auto onModule = [](pa_context*, const pa_module_info* info, int end, void* userdata) {
        if (end != 0 || info == nullptr) {
            return;
        }
        SoundModuleInfo module;
        module.index = info->index;
        module.name = info->name != nullptr ? info->name : "";
        module.argument = info->argument != nullptr ? info->argument : "";
        static_cast<std::vector<SoundModuleInfo>*>(userdata)->push_back(std::move(module));
    };
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context, pa_context_get_module_info_list(context, onModule, &modules), deadline);
    return modules;
}

bool SoundServerContext::unloadModule(std::uint32_t index, Deadline deadline) {
    bool succeeded = false;
    pa_context* context = state_->context.get();
    runRequest(state_->mainloop.get(), context, pa_context_unload_module(context, index, &storeSuccess, &succeeded),
               deadline);
    return succeeded;
}

bool canOpenDefaultAudioSource(const std::string& clientName, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::unique_ptr<SoundServerContext> context = SoundServerContext::connect(clientName, deadline);
    return context != nullptr && context->canOpenDefaultSourceRecordStream(deadline);
}

}  // namespace tandrel::platform
