#include "TandrelApp/AudioCapture/SystemAudioCapturing.hpp"

#include <nlohmann/json.hpp>

namespace tandrel {

void to_json(nlohmann::json& json, const SystemAudioCaptureDiagnosticsSnapshot& snapshot) {
    json = nlohmann::json{{"backend", snapshot.backend},
                          {"callbackCount", snapshot.callbackCount},
                          {"bufferCount", snapshot.bufferCount},
                          {"emptyBufferCount", snapshot.emptyBufferCount},
                          {"unsupportedFormatCount", snapshot.unsupportedFormatCount},
                          {"inputByteCount", snapshot.inputByteCount},
                          {"bytesWritten", snapshot.bytesWritten},
                          {"sourceSampleRate", snapshot.sourceSampleRate},
                          {"sourceChannels", snapshot.sourceChannels},
                          {"preConversion", snapshot.preConversion},
                          {"postConversion", snapshot.postConversion}};
}

std::optional<std::filesystem::path> discardHeaderOnlySystemAudio(const std::optional<std::filesystem::path>& file) {
    if (file) {
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
    return std::nullopt;
}

}  // namespace tandrel
