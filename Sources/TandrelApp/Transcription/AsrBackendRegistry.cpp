#include "TandrelApp/Transcription/AsrBackendRegistry.hpp"

#include "Concurrency/Actor.hpp"
#include "Concurrency/Error.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/NemotronStreamingTranscriber.hpp"
#include "TandrelApp/Transcription/Qwen3AsrBackend.hpp"
#include "TandrelApp/Transcription/SonvikAsrBackend.hpp"
#include "TandrelApp/Transcription/WhisperRunAsrBackend.hpp"

namespace tandrel {

namespace {

// Stands in for an engine this build does not carry yet: it takes the engine's model ids and
// refuses to load any of them with a message that names the engine, so a selection of it fails
// loudly instead of transcribing nothing.
class MissingEngineBackend final : public Actor, public AsrBackend {
public:
    explicit MissingEngineBackend(AsrBackendDescriptor descriptor)
        : Actor("com.pavik.tandrel.asr-backend." + descriptor.id), descriptor_(std::move(descriptor)) {}

    Task<void> prepare(std::string model, AsrProgressCallback) override
    {
        return prepareOn(*this, std::move(model));
    }
    Task<SpeechTranscriptionResult> transcribe(AsrRequest) override { return transcribeOn(*this); }
    Task<void> unload() override { return unloadOn(*this); }

private:
    static Task<void> prepareOn(MissingEngineBackend& self, std::string model)
    {
        AsrBackendModelValidation::requireSupported(model, self.descriptor_.id);
        throw Error("AsrBackendRegistry", 1,
                    self.descriptor_.displayName + " can't transcribe yet: this build does not include its speech engine.");
        co_return;
    }
    static Task<SpeechTranscriptionResult> transcribeOn(MissingEngineBackend& self)
    {
        throw Error("AsrBackendRegistry", 2, self.descriptor_.displayName + " has no model loaded.");
        co_return SpeechTranscriptionResult{};
    }
    static Task<void> unloadOn(MissingEngineBackend&) { co_return; }

    AsrBackendDescriptor descriptor_;
};

AsrBackendRegistration missingEngineRow(std::string id, std::string displayName, bool streaming, bool multilingual,
                                        AsrLatencyClass latency, std::int64_t residentBytes)
{
    AsrBackendDescriptor descriptor{std::move(id), std::move(displayName), {streaming, multilingual, latency}, residentBytes};
    return AsrBackendRegistry::registration(descriptor, [descriptor] {
        return std::shared_ptr<AsrBackend>(std::make_shared<MissingEngineBackend>(descriptor));
    });
}

}  // namespace

AsrBackendRegistration AsrBackendRegistry::registration(AsrBackendDescriptor descriptor,
                                                        std::function<std::shared_ptr<AsrBackend>()> makeBackend)
{
    std::set<std::string> models;
    for (const auto& option : BackendOption::all()) {
        if (option.backend == descriptor.id) {
            models.insert(option.model);
        }
    }
    return {std::move(descriptor), std::move(models), std::move(makeBackend)};
}

const std::vector<AsrBackendRegistration>& AsrBackendRegistry::all()
{
    // The engines plug in here as they land; until then each row refuses to load with its name.
    static const std::vector<AsrBackendRegistration> rows{
        registration({"sonvik", "Sonvik (Parakeet)", {false, true, AsrLatencyClass::fast}, 700000000},
                     [] { return std::shared_ptr<AsrBackend>(std::make_shared<SonvikAsrBackend>()); }),
        registration({"whisper", "Whisper (WhisperRun)", {false, true, AsrLatencyClass::standard}, 900000000},
                     [] { return std::shared_ptr<AsrBackend>(std::make_shared<WhisperRunAsrBackend>()); }),
        registration({"qwen", "Qwen3 ASR", {false, true, AsrLatencyClass::standard}, 1300000000},
                     [] { return std::shared_ptr<AsrBackend>(std::make_shared<Qwen3AsrBackend>()); }),
        registration({"nemotron", "Nemotron Streaming", {true, false, AsrLatencyClass::realtime}, 600000000},
                     [] { return std::shared_ptr<AsrBackend>(std::make_shared<NemotronAsrBackend>()); }),
        missingEngineRow("canary", "Canary-Qwen", false, false, AsrLatencyClass::slow, 3000000000),
        missingEngineRow("cohere", "Cohere Transcribe", false, true, AsrLatencyClass::slow, 2000000000),
    };
    return rows;
}

}  // namespace tandrel
