#include "TandrelApp/AudioCapture/AudioRoute.hpp"

#include <algorithm>

namespace tandrel {

std::string_view text(AudioOutputRouteKind kind) {
    switch (kind) {
    case AudioOutputRouteKind::speakerLike:
        return "speaker-like";
    case AudioOutputRouteKind::headphoneLike:
        return "headphone-like";
    case AudioOutputRouteKind::unknown:
        break;
    }
    return "unknown";
}

namespace AudioRouteClassifier {

namespace {

std::set<AudioRouteTerminal> routeMetadata(const AudioOutputDeviceDescription& description) {
    std::set<AudioRouteTerminal> metadata = description.outputTerminalTypes;
    metadata.insert(description.outputDataSourceKinds.begin(), description.outputDataSourceKinds.end());
    return metadata;
}

bool isBluetooth(const AudioOutputDeviceDescription& description) {
    return description.transportType == AudioDeviceTransport::bluetooth;
}

}  // namespace

AudioOutputRouteKind outputRouteKind(const AudioOutputDeviceDescription& description) {
    if (!description.hasOutputStreams) {
        return AudioOutputRouteKind::unknown;
    }
    const std::set<AudioRouteTerminal> metadata = routeMetadata(description);
    if (metadata.contains(AudioRouteTerminal::speaker) || metadata.contains(AudioRouteTerminal::receiverSpeaker)) {
        return AudioOutputRouteKind::speakerLike;
    }
    if (metadata.contains(AudioRouteTerminal::headphones) || metadata.contains(AudioRouteTerminal::headset)) {
        return AudioOutputRouteKind::headphoneLike;
    }
    if (isBluetooth(description) && metadata.empty()) {
        return description.hasInputStreams ? AudioOutputRouteKind::unknown : AudioOutputRouteKind::speakerLike;
    }
    return AudioOutputRouteKind::speakerLike;
}

bool isAmbiguousBluetoothWithoutRouteMetadata(const AudioOutputDeviceDescription& description) {
    return description.hasOutputStreams && description.hasInputStreams && isBluetooth(description) &&
           routeMetadata(description).empty();
}

Classification outputRouteClassification(const AudioOutputDeviceDescription& description) {
    return {outputRouteKind(description), isAmbiguousBluetoothWithoutRouteMetadata(description)};
}

}  // namespace AudioRouteClassifier

}  // namespace tandrel
