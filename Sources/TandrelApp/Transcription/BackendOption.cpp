#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelApp/Transcription/SonvikAsrBackend.hpp"
#include "TandrelApp/Transcription/SpeechEngineModels.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "TandrelApp/LocalSpeechEngines/EngineModelStore.hpp"
#include "TandrelApp/Transcription/NemotronModelStore.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace transcription_catalogues {
extern const std::string_view speechModels;
}  // namespace transcription_catalogues

namespace {

namespace fs = std::filesystem;

struct CatalogueEntry {
    BackendOption option;
    std::string diagnosticToken;
    std::vector<std::string> groups;
    SpeechModelRuntime runtime;
};

struct Catalogue {
    std::vector<CatalogueEntry> entries;
    std::vector<BackendOption> all;
    std::vector<BackendOption> parakeetFamily;
    std::vector<BackendOption> whisperFamily;
    std::vector<BackendOption> experimental;
    std::vector<BackendOption> onboarding;
    std::vector<BackendOption> comingSoon;
};

BackendOption optionFrom(const nlohmann::json& json)
{
    return {json.at("backend").get<std::string>(),   json.at("model").get<std::string>(),
            json.at("label").get<std::string>(),     json.at("sizeLabel").get<std::string>(),
            json.at("description").get<std::string>(), json.at("recommended").get<bool>()};
}

// The embedded data is part of the build: a malformed catalogue is a build fault and stops the
// program at first use rather than offering a partial list.
Catalogue loadCatalogue()
{
    const auto json = nlohmann::json::parse(transcription_catalogues::speechModels);
    Catalogue catalogue;
    for (const auto& item : json.at("entries")) {
        CatalogueEntry entry;
        entry.option = optionFrom(item);
        entry.diagnosticToken = item.at("diagnosticToken").get<std::string>();
        entry.groups = item.at("groups").get<std::vector<std::string>>();
        const auto& runtime = item.at("runtime");
        entry.runtime.form = runtime.at("form").get<std::string>();
        entry.runtime.root = runtime.value("root", std::string("modelCache")) == "home" ? SpeechModelRuntime::Root::home
                                                                                        : SpeechModelRuntime::Root::modelCache;
        entry.runtime.folder = runtime.value("folder", std::string());
        entry.runtime.files = runtime.value("files", std::vector<std::string>());
        catalogue.all.push_back(entry.option);
        for (const auto& group : entry.groups) {
            if (group == "parakeetFamily") {
                catalogue.parakeetFamily.push_back(entry.option);
            } else if (group == "whisperFamily") {
                catalogue.whisperFamily.push_back(entry.option);
            } else if (group == "experimental") {
                catalogue.experimental.push_back(entry.option);
            } else if (group == "onboarding") {
                catalogue.onboarding.push_back(entry.option);
            } else {
                throw std::logic_error("speech model catalogue: unknown group");
            }
        }
        catalogue.entries.push_back(std::move(entry));
    }
    for (const auto& item : json.at("comingSoon")) {
        catalogue.comingSoon.push_back(optionFrom(item));
    }
    return catalogue;
}

const Catalogue& catalogue()
{
    static const Catalogue instance = loadCatalogue();
    return instance;
}

const CatalogueEntry* entryFor(const BackendOption& option)
{
    for (const auto& entry : catalogue().entries) {
        if (entry.option.backend == option.backend && entry.option.model == option.model) {
            return &entry;
        }
    }
    return nullptr;
}

// Every listed file a non-empty regular file at a safe path inside the folder; nothing listed
// means no runnable form.
bool folderHoldsFiles(const fs::path& folder, const std::vector<std::string>& files)
{
    return !files.empty() && std::all_of(files.begin(), files.end(), [&](const std::string& file) {
        const auto size = NemotronModelStore::isSafeRelativePath(file) ? NemotronModelStore::fileSize(folder / file)
                                                                       : std::nullopt;
        return size && *size > 0;
    });
}

}  // namespace

SpeechModelLocations SpeechModelLocations::standard()
{
    return {AppPaths::homeDirectoryURL(), AppPaths::modelCacheDirectoryURL() / "models"};
}

const std::vector<BackendOption>& BackendOption::all() { return catalogue().all; }
const std::vector<BackendOption>& BackendOption::parakeetFamily() { return catalogue().parakeetFamily; }
const std::vector<BackendOption>& BackendOption::whisperFamily() { return catalogue().whisperFamily; }
const std::vector<BackendOption>& BackendOption::experimental() { return catalogue().experimental; }
const std::vector<BackendOption>& BackendOption::onboarding() { return catalogue().onboarding; }
const std::vector<BackendOption>& BackendOption::comingSoon() { return catalogue().comingSoon; }
const BackendOption& BackendOption::recommendedOption() { return parakeetFamily().front(); }

bool BackendOption::isDownloaded() const { return isDownloaded(SpeechModelLocations::standard()); }

bool BackendOption::isDownloaded(const SpeechModelLocations& locations) const
{
    if (backend == "nemotron") {
        return NemotronModelStore::isComplete(locations.modelCache / "nemotron-560ms");
    }
    if (backend == "canary") {
        return EngineModelStore(EngineModelStore::canaryQwen().description(), locations.modelCache).isAvailableLocally();
    }
    if (backend == "cohere") {
        return EngineModelStore(EngineModelStore::cohereTranscribe().description(), locations.modelCache)
            .isAvailableLocally();
    }
    // The whisper.cpp engines count only a verified copy in their own store.
    if (backend == "whisper") {
        return SpeechEngineModel::whisper(model, locations.modelCache)->store().isAvailableLocally();
    }
    if (backend == "sonvik") {
        return SpeechEngineModel::parakeet(SonvikAsrBackend::parakeetVersion(model), locations.modelCache)
            ->store()
            .isAvailableLocally();
    }
    if (backend != "qwen") {
        return false;
    }
    const CatalogueEntry* entry = entryFor(*this);
    if (entry == nullptr || entry->runtime.folder.empty()) {
        return false;
    }
    const fs::path& root = entry->runtime.root == SpeechModelRuntime::Root::home ? locations.home : locations.modelCache;
    return folderHoldsFiles(root / entry->runtime.folder, entry->runtime.files);
}

std::vector<BackendOption> BackendOption::downloaded() { return downloaded(SpeechModelLocations::standard()); }

std::vector<BackendOption> BackendOption::downloaded(const SpeechModelLocations& locations)
{
    std::vector<BackendOption> result;
    for (const auto& option : all()) {
        if (option.isDownloaded(locations)) {
            result.push_back(option);
        }
    }
    return result;
}

std::optional<BackendOption> BackendOption::resolve(const std::string& backend, const std::string& model)
{
    for (const auto& option : all()) {
        if (option.backend == backend && option.model == model) {
            return option;
        }
    }
    return std::nullopt;
}

std::optional<BackendOption> BackendOption::resolveDownloaded(const std::string& backend, const std::string& model,
                                                              const std::optional<BackendOption>& fallback,
                                                              const std::vector<BackendOption>& downloadedOptions)
{
    const auto matching = [&](const std::string& wantedBackend, const std::string& wantedModel) {
        return std::find_if(downloadedOptions.begin(), downloadedOptions.end(), [&](const BackendOption& option) {
            return option.backend == wantedBackend && option.model == wantedModel;
        });
    };
    if (const auto found = matching(backend, model); found != downloadedOptions.end()) {
        return *found;
    }
    if (downloadedOptions.empty()) {
        return std::nullopt;
    }
    if (fallback && matching(fallback->backend, fallback->model) != downloadedOptions.end()) {
        return fallback;
    }
    return downloadedOptions.front();
}

std::string BackendOption::diagnosticToken() const
{
    for (const auto& entry : catalogue().entries) {
        if (entry.option.model == model) {
            return entry.diagnosticToken;
        }
    }
    return "unknown";
}

std::optional<SpeechModelRuntime> BackendOption::runtime() const
{
    const CatalogueEntry* entry = entryFor(*this);
    return entry ? std::optional(entry->runtime) : std::nullopt;
}

}  // namespace tandrel
