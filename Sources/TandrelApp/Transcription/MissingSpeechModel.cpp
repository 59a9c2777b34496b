#include "TandrelApp/Transcription/MissingSpeechModel.hpp"

#include "TandrelApp/LocalSpeechEngines/EngineModelStore.hpp"
#include "TandrelApp/Transcription/SonvikAsrBackend.hpp"
#include "TandrelApp/Transcription/SpeechEngineModels.hpp"

namespace tandrel {

namespace {

struct ModelInstallPlace {
    std::string files;
    std::filesystem::path folder;
    std::string overrideVariable;
};

std::string joinedFileNames(const std::vector<std::string>& files)
{
    std::string joined;
    for (const std::string& file : files) {
        joined += (joined.empty() ? "" : ", ") + file;
    }
    return joined.empty() ? "its model files" : joined;
}

std::optional<ModelInstallPlace> installPlaceOf(const BackendOption& chosen, const SpeechModelLocations& locations)
{
    const auto fromEngineModel = [](const SpeechEngineModel& model) {
        return ModelInstallPlace{model.fileName(), model.folder(), model.store().description().overrideVariable};
    };
    const auto fromStore = [&](const EngineModelStore& standard) {
        const EngineModelStore store(standard.description(), locations.modelCache);
        return ModelInstallPlace{joinedFileNames(store.requiredSourceRelativePaths()), store.defaultCacheDirectory(),
                                 store.description().overrideVariable};
    };
    if (chosen.backend == "whisper") {
        return fromEngineModel(*SpeechEngineModel::whisper(chosen.model, locations.modelCache));
    }
    if (chosen.backend == "sonvik") {
        return fromEngineModel(*SpeechEngineModel::parakeet(SonvikAsrBackend::parakeetVersion(chosen.model), locations.modelCache));
    }
    if (chosen.backend == "canary") {
        return fromStore(EngineModelStore::canaryQwen());
    }
    if (chosen.backend == "cohere") {
        return fromStore(EngineModelStore::cohereTranscribe());
    }
    return std::nullopt;
}

}  // namespace

std::string missingSpeechModelMessage(const BackendOption& chosen, SpeechModelUse use,
                                      const SpeechModelLocations& locations)
{
    const bool meetings = use == SpeechModelUse::meetings;
    const std::string engine = chosen.label.empty() ? chosen.model : chosen.label;
    std::string message = engine + " is chosen for " + (meetings ? "meetings" : "dictation") +
                          ", and its model is not installed. ";
    if (const std::optional<ModelInstallPlace> place = installPlaceOf(chosen, locations)) {
        // Only files this build verified itself count in its own folder, so a model installed by
        // hand is named through the variable.
        message += "Set " + place->overrideVariable + " to a folder that holds " + place->files +
                   " and start Velloro again (its own folder, " + place->folder.string() +
                   ", takes only files it downloaded and verified).";
    } else {
        message += "This build cannot run " + engine +
                   "; choose Parakeet or Whisper instead (" +
                   (meetings ? "\"meeting_transcription_backend\" and \"meeting_transcription_model\""
                             : "\"stt_backend\" and \"stt_model\"") +
                   " in config.json).";
    }
    return message + " The README's \"Speech models\" section says where to get the files.";
}

std::string missingSpeechModelMessage(const std::string& backend, const std::string& model, SpeechModelUse use)
{
    const std::optional<BackendOption> known = BackendOption::resolve(backend, model);
    return missingSpeechModelMessage(known.value_or(BackendOption{backend, model, model, "", "", false}), use);
}

}  // namespace tandrel
