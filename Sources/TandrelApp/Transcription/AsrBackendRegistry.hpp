#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "TandrelApp/Transcription/AsrBackend.hpp"

namespace tandrel {

// The fixed list of speech engines this machine offers, in order: "sonvik", "whisper", "qwen",
// "nemotron", "canary", "cohere" (the operating-system gates of other platforms always pass
// here). Each row's supported model ids are the catalogue's model ids of its backend id. Built
// once on first use; read-only; any thread.
struct AsrBackendRegistry {
    AsrBackendRegistry() = delete;

    static const std::vector<AsrBackendRegistration>& all();
    // A row: the descriptor, the catalogue's model ids of its id, and the factory.
    static AsrBackendRegistration registration(AsrBackendDescriptor descriptor,
                                               std::function<std::shared_ptr<AsrBackend>()> makeBackend);
};

}  // namespace tandrel
