#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// Where the speech models' folders lie: the home folder and the model cache
// ($XDG_CACHE_HOME/tandrel/models). Tests point both at folders of their own.
struct SpeechModelLocations {
    std::filesystem::path home;
    std::filesystem::path modelCache;

    static SpeechModelLocations standard();
};

// The form this build runs a catalogue entry in, from the catalogue data: the folder the model
// lives in and the files it needs there.
struct SpeechModelRuntime {
    enum class Root { home, modelCache };
    std::string form;
    Root root = Root::modelCache;
    std::string folder;
    std::vector<std::string> files;

    bool operator==(const SpeechModelRuntime&) const = default;
};

// One selectable speech model: the engine that runs it (backend id), the model that engine loads
// (model id) and the texts the views show. The catalogue is fixed data (Catalogues/
// speech-models.json), built once on first use; values are immutable and may cross threads.
struct BackendOption {
    std::string backend;
    std::string model;
    std::string label;
    std::string sizeLabel;
    std::string description;
    bool recommended = false;

    // Equality over the six fields above.
    bool operator==(const BackendOption& other) const
    {
        return backend == other.backend && model == other.model && label == other.label &&
               sizeLabel == other.sizeLabel && description == other.description && recommended == other.recommended;
    }

    static const std::vector<BackendOption>& all();
    static const std::vector<BackendOption>& parakeetFamily();
    static const std::vector<BackendOption>& whisperFamily();
    static const std::vector<BackendOption>& experimental();
    static const std::vector<BackendOption>& onboarding();
    static const std::vector<BackendOption>& comingSoon();
    // The configuration's default for both selections: Parakeet v3.
    static const BackendOption& recommendedOption();

    // Whether the model's data is complete on disk; checked afresh on every call, on the calling
    // thread. An entry outside the catalogue, or without a runnable form in this build, never is.
    bool isDownloaded() const;
    bool isDownloaded(const SpeechModelLocations& locations) const;
    // The entries of all() that are downloaded, in catalogue order.
    static std::vector<BackendOption> downloaded();
    static std::vector<BackendOption> downloaded(const SpeechModelLocations& locations);

    // The first entry of all() with exactly this backend id and model id.
    static std::optional<BackendOption> resolve(const std::string& backend, const std::string& model);
    // The downloaded entry that stands in for a stored pair: the pair itself when downloaded, else
    // the fallback when downloaded, else the first downloaded entry; none when nothing is.
    static std::optional<BackendOption> resolveDownloaded(const std::string& backend, const std::string& model,
                                                          const std::optional<BackendOption>& fallback,
                                                          const std::vector<BackendOption>& downloadedOptions);

    // The log token of the model id alone ("unknown" outside the catalogue).
    std::string diagnosticToken() const;
    // The catalogue's runnable form of this entry; none outside the catalogue.
    std::optional<SpeechModelRuntime> runtime() const;
};

}  // namespace tandrel
