#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Task.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

enum class AsrLatencyClass { realtime, fast, standard, slow };
const char* rawValue(AsrLatencyClass value);

struct AsrBackendCapabilities {
    bool supportsStreaming = false;
    bool isMultilingual = false;
    AsrLatencyClass latencyClass = AsrLatencyClass::standard;
    bool operator==(const AsrBackendCapabilities&) const = default;
};

struct AsrBackendDescriptor {
    std::string id;
    std::string displayName;
    AsrBackendCapabilities capabilities;
    std::int64_t estimatedResidentRAMBytes = 0;
    bool operator==(const AsrBackendDescriptor&) const = default;
};

struct AsrRequest {
    std::filesystem::path audioURL;
    // Read only by backends that can be told the language.
    std::optional<std::string> languageHint;
};

struct SpeechSegment {
    double start = 0;
    double end = 0;
    std::string text;
    bool operator==(const SpeechSegment&) const = default;
};

struct SpeechTranscriptionResult {
    std::string text;
    std::vector<SpeechSegment> segments;
    bool operator==(const SpeechTranscriptionResult&) const = default;
};

// Called from any thread with each step of a model's preparation.
using AsrProgressCallback = std::function<void(const ModelPreparationProgress&)>;

// One on-device speech engine as the activation lifecycle drives it. Implemented by actors: a
// backend runs its operations one at a time on its own executor. Only the lifecycle calls them,
// and only inside its gate, so no two model operations of the process overlap.
class AsrBackend {
public:
    virtual ~AsrBackend() = default;

    // Loads (downloading and warming as the engine needs) `model` on a backend that holds none.
    // First rejects a model id its own backend id does not take, with
    // AsrBackendModelValidation::requireSupported's error. Reports progress only through
    // `progress` (which may be empty). Throws on any failure, cancellation included.
    virtual Task<void> prepare(std::string model, AsrProgressCallback progress) = 0;
    // Needs a successful prepare() since the last unload(); else throws the backend's not-loaded error.
    virtual Task<SpeechTranscriptionResult> transcribe(AsrRequest request) = 0;
    // Drops the model and everything derived from it; a no-op on an unloaded backend. Never fails.
    virtual Task<void> unload() = 0;
};

// The per-stream state of a streaming engine; callers keep it between the chunks of one stream.
class AsrStreamState {
public:
    virtual ~AsrStreamState() = default;
};

// A backend that can also transcribe a live stream chunk by chunk (16 kHz mono samples).
class NemotronStreamingBackend : public AsrBackend {
public:
    virtual Task<std::shared_ptr<AsrStreamState>> makeStreamState() = 0;
    // Updates `state` in place and returns the text decoded from this chunk.
    virtual Task<std::string> transcribeChunk(std::vector<float> samples, std::shared_ptr<AsrStreamState> state) = 0;
};

// What the registry says of one backend: its descriptor, the only model ids the lifecycle
// activates on it, and a factory (callable from any thread) of fresh, unloaded instances.
struct AsrBackendRegistration {
    AsrBackendDescriptor descriptor;
    std::set<std::string> supportedModelIDs;
    std::function<std::shared_ptr<AsrBackend>()> makeBackend;
};

struct AsrBackendModelValidation {
    AsrBackendModelValidation() = delete;
    // Returns when the speech-model catalogue has an entry with exactly this backend id and model
    // id (whether or not the backend is registered); else throws TranscriptionRuntimeError code 8.
    static void requireSupported(const std::string& model, const std::string& backendID);
};

struct AsrDiagnosticTokens {
    AsrDiagnosticTokens() = delete;
    // The constant token of a backend id for log lines; "unknown" for any other id.
    static StaticText backend(const std::string& backendID);
};

}  // namespace tandrel
