#include "TandrelApp/AudioCapture/SoundServerDeviceReader.hpp"

#include <algorithm>
#include <chrono>

#include <unicode/unistr.h>

#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/SoundServerError.hpp"

namespace tandrel {

namespace {

using platform::SoundDeviceInfo;
using platform::SoundDeviceList;
using platform::SoundPortType;

constexpr auto answerTimeout = std::chrono::seconds(3);

std::optional<AudioDeviceTransport> transport(const SoundDeviceInfo& device) {
    if (!device.bus) {
        return std::nullopt;
    }
    if (*device.bus == "bluetooth") {
        return AudioDeviceTransport::bluetooth;
    }
    if (*device.bus == "usb") {
        return AudioDeviceTransport::usb;
    }
    if (*device.bus == "pci" || *device.bus == "platform" || *device.bus == "isa") {
        return AudioDeviceTransport::builtIn;
    }
    return AudioDeviceTransport::other;
}

bool isBuiltIn(const SoundDeviceInfo& device) {
    return device.formFactor == "internal" || transport(device) == AudioDeviceTransport::builtIn;
}

std::optional<AudioRouteTerminal> terminal(SoundPortType type) {
    switch (type) {
    case SoundPortType::unknown:
        return std::nullopt;
    case SoundPortType::speaker:
        return AudioRouteTerminal::speaker;
    case SoundPortType::earpiece:
    case SoundPortType::handset:
        return AudioRouteTerminal::receiverSpeaker;
    case SoundPortType::headphones:
        return AudioRouteTerminal::headphones;
    case SoundPortType::headset:
    case SoundPortType::handsfree:
        return AudioRouteTerminal::headset;
    default:
        return AudioRouteTerminal::other;
    }
}

std::optional<AudioRouteTerminal> terminal(const std::string& formFactor) {
    if (formFactor == "speaker" || formFactor == "internal") {
        return AudioRouteTerminal::speaker;
    }
    if (formFactor == "handset") {
        return AudioRouteTerminal::receiverSpeaker;
    }
    if (formFactor == "headphone") {
        return AudioRouteTerminal::headphones;
    }
    if (formFactor == "headset" || formFactor == "hands-free") {
        return AudioRouteTerminal::headset;
    }
    return AudioRouteTerminal::other;
}

bool isInput(const SoundDeviceInfo& source) { return !source.monitorOfSink; }

// Another device of the same hardware: the same card, or without a card the same address.
bool sameHardware(const SoundDeviceInfo& one, const SoundDeviceInfo& other) {
    if (one.cardIndex || other.cardIndex) {
        return one.cardIndex == other.cardIndex;
    }
    return one.deviceString && one.deviceString == other.deviceString;
}

const SoundDeviceInfo* findByName(const std::vector<SoundDeviceInfo>& devices, const std::optional<std::string>& name) {
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const SoundDeviceInfo& device) {
        return name && device.name == *name;
    });
    return found != devices.end() ? &*found : nullptr;
}

std::vector<const SoundDeviceInfo*> sortedInputs(const SoundDeviceList& list, bool builtInOnly) {
    std::vector<const SoundDeviceInfo*> inputs;
    for (const SoundDeviceInfo& source : list.sources) {
        if (isInput(source) && (!builtInOnly || isBuiltIn(source))) {
            inputs.push_back(&source);
        }
    }
    std::stable_sort(inputs.begin(), inputs.end(), [](const SoundDeviceInfo* one, const SoundDeviceInfo* other) {
        return SoundServerDeviceReader::inputDeviceSortKey(one->description) <
               SoundServerDeviceReader::inputDeviceSortKey(other->description);
    });
    return inputs;
}

}  // namespace

SoundServerDeviceReader::SoundServerDeviceReader() = default;
SoundServerDeviceReader::~SoundServerDeviceReader() = default;

std::string SoundServerDeviceReader::inputDeviceSortKey(const std::string& name) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(name).toLower().toUTF8String(lowered);
    const char* prefix = lowered.find("microphone") != std::string::npos ? "0-"
                         : lowered.find("macbook") != std::string::npos  ? "1-"
                         : lowered.find("built-in") != std::string::npos ? "2-"
                                                                         : "9-";
    return prefix + lowered;
}

std::optional<SoundDeviceList> SoundServerDeviceReader::devices() {
    std::lock_guard lock(lock_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!server_) {
            server_ = platform::SoundServerContext::connect("Velloro", std::chrono::steady_clock::now() + answerTimeout);
            if (!server_) {
                return std::nullopt;
            }
        }
        try {
            return server_->devices(std::chrono::steady_clock::now() + answerTimeout);
        } catch (const platform::SoundServerError&) {
            server_.reset();  // a lost connection is made again once
        }
    }
    return std::nullopt;
}

std::vector<AudioInputDeviceInfo> SoundServerDeviceReader::availableInputDevices() {
    std::vector<AudioInputDeviceInfo> result;
    const std::optional<SoundDeviceList> list = devices();
    if (!list) {
        return result;
    }
    for (const SoundDeviceInfo* source : sortedInputs(*list, false)) {
        result.push_back({source->name,
                          source->description.empty() ? "Microphone " + std::to_string(source->index) : source->description,
                          source->index, isBuiltIn(*source)});
    }
    return result;
}

std::optional<std::uint32_t> SoundServerDeviceReader::builtInInputDeviceID() {
    const std::optional<SoundDeviceList> list = devices();
    if (!list) {
        return std::nullopt;
    }
    const std::vector<const SoundDeviceInfo*> builtIn = sortedInputs(*list, true);
    return builtIn.empty() ? std::nullopt : std::optional<std::uint32_t>(builtIn.front()->index);
}

std::optional<std::uint32_t> SoundServerDeviceReader::inputDeviceID(const std::string& matchingUID) {
    const std::optional<SoundDeviceList> list = devices();
    if (!list) {
        return std::nullopt;
    }
    const SoundDeviceInfo* source = findByName(list->sources, matchingUID);
    return source != nullptr && isInput(*source) ? std::optional<std::uint32_t>(source->index) : std::nullopt;
}

std::optional<std::uint32_t> SoundServerDeviceReader::defaultInputDeviceID() {
    const std::optional<SoundDeviceList> list = devices();
    const SoundDeviceInfo* source = list ? findByName(list->sources, list->defaultSourceName) : nullptr;
    return source != nullptr ? std::optional<std::uint32_t>(source->index) : std::nullopt;
}

bool SoundServerDeviceReader::setDefaultInputDevice(std::uint32_t deviceID) {
    const std::optional<SoundDeviceList> list = devices();
    if (!list) {
        return false;
    }
    const auto source = std::find_if(list->sources.begin(), list->sources.end(),
                                     [&](const SoundDeviceInfo& candidate) { return candidate.index == deviceID; });
    if (source == list->sources.end()) {
        return false;
    }
    std::lock_guard lock(lock_);
    if (!server_) {
        return false;
    }
    try {
        server_->setDefaultSource(source->name, std::chrono::steady_clock::now() + answerTimeout);
        return true;
    } catch (const platform::SoundServerError&) {
        server_.reset();
        return false;
    }
}

std::optional<std::uint32_t> SoundServerDeviceReader::defaultOutputDeviceID() {
    const std::optional<SoundDeviceList> list = devices();
    const SoundDeviceInfo* sink = list ? findByName(list->sinks, list->defaultSinkName) : nullptr;
    return sink != nullptr ? std::optional<std::uint32_t>(sink->index) : std::nullopt;
}

std::optional<AudioOutputDeviceDescription> SoundServerDeviceReader::outputDeviceDescription(std::uint32_t deviceID) {
    const std::optional<SoundDeviceList> list = devices();
    if (!list) {
        return std::nullopt;
    }
    const auto sink = std::find_if(list->sinks.begin(), list->sinks.end(),
                                   [&](const SoundDeviceInfo& device) { return device.index == deviceID; });
    if (sink == list->sinks.end()) {
        return std::nullopt;
    }
    AudioOutputDeviceDescription description;
    if (!sink->description.empty()) {
        description.name = sink->description;
    }
    description.transportType = transport(*sink);
    description.hasOutputStreams = true;
    description.hasInputStreams = std::any_of(list->sources.begin(), list->sources.end(), [&](const SoundDeviceInfo& source) {
        return isInput(source) && sameHardware(source, *sink);
    });
    if (sink->activePortType) {
        if (const std::optional<AudioRouteTerminal> kind = terminal(*sink->activePortType)) {
            description.outputTerminalTypes.insert(*kind);
        }
    }
    if (sink->formFactor) {
        if (const std::optional<AudioRouteTerminal> kind = terminal(*sink->formFactor)) {
            description.outputDataSourceKinds.insert(*kind);
        }
    }
    if (sink->sampleRate > 0) {
        description.nominalSampleRate = sink->sampleRate;
    }
    return description;
}

}  // namespace tandrel
