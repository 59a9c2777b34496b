#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"

namespace tandrel {

// Whether a file name taken from the network can name a file of our own: not empty, no "/",
// no "..", no leading dot (hidden files and our staging names start with one).
bool isSafeModelFileName(const std::string& name);

// "model.json" in the folder of a model installed from the model browser.
struct LocalLLMSidecar {
    std::int64_t schemaVersion = 1;
    std::string id;
    std::string label;
    std::string quant;
    std::string filename;
    std::string sizeLabel;
    std::string sourceRepo;
    std::int64_t contextTokens = 8192;
    double approxRAMGB = 0;
    // The SHA-256 of the file as downloaded ("sha256"): the file comes from a moving branch, so
    // the engine refuses it once its bytes change. Absent in sidecars of earlier versions.
    std::optional<std::string> sha256;

    // Keys in sorted order, pretty-printed.
    std::string encoded() const;
    // Absent unless every key is present with its type.
    static std::optional<LocalLLMSidecar> decode(const std::string& text);
    // Writes <root>/llm-<id>/model.json atomically, creating the folder. Throws the failing step's error.
    void write(const std::filesystem::path& root) const;

    bool operator==(const LocalLLMSidecar&) const = default;
};

// One on-device language model of the catalogue: a built-in pinned model or a model installed
// from the model browser. Everything here reads the file system and may run on any thread,
// except Snapshot, which is main-thread state.
struct LocalLLMOption {
    std::string id;
    std::string label;
    std::string symbol = "cpu";
    std::string sizeLabel;
    std::string quant;
    std::int64_t contextTokens = 8192;
    double approxRAMGB = 0;
    std::string description;
    std::string downloadURL;
    std::string filename;
    std::optional<AuthenticatedModelArtifact> authenticatedArtifact;
    // For a browser-installed model, the digest recorded at download (see LocalLLMSidecar).
    std::optional<std::string> recordedSHA256;

    bool operator==(const LocalLLMOption&) const = default;

    static const LocalLLMOption& qwen3B();
    static const LocalLLMOption& llama3B();
    static const LocalLLMOption& qwen7B();
    static const std::vector<LocalLLMOption>& all();
    static const LocalLLMOption& defaultOption() { return qwen3B(); }

    // <cache>/tandrel/models: the folder of every local model's folder.
    static std::filesystem::path modelsRoot();
    // <models root>/llm-<id>
    std::filesystem::path cacheDirectory() const;
    // The verified copy for a pinned model, else <cacheDirectory>/<filename>.
    std::filesystem::path modelURL() const;

    // Why a built-in model cannot be downloaded in this build (its pinned revision is not
    // recorded); none when it can.
    std::optional<std::string> downloadUnavailableReason() const;

    // The option of a browser-installed model; none when the download address cannot be formed
    // or the file name is not a safe local name.
    static std::optional<LocalLLMOption> fromSidecar(const LocalLLMSidecar& sidecar);
    static std::optional<LocalLLMOption> authenticatedCatalogOption(const std::string& repository,
                                                                    const std::string& filename);
    static std::vector<LocalLLMOption> installedOptions(const std::filesystem::path& root,
                                                        const std::set<std::string>& excludingIDs);
    static std::vector<LocalLLMOption> installedOptions(const std::filesystem::path& root);
    static std::vector<LocalLLMOption> allAvailable();
    // Present on disk: a pinned model's ready manifest and size match (never hashed); a
    // browser model's file exists.
    bool isPresent() const;
    static std::vector<LocalLLMOption> downloaded();
    static std::set<std::string> downloadedIDs();
    static LocalLLMOption resolve(const std::string& id);
    static std::optional<LocalLLMOption> firstDownloaded(const std::optional<std::string>& excluding,
                                                         const std::set<std::string>& downloadedIDs);
    static std::optional<std::string> settingsStatus(const std::string& configuredID,
                                                     const std::vector<LocalLLMOption>& availableOptions,
                                                     const std::set<std::string>& downloadedIDs, double physicalRAMGB);

    // The memory a GGUF file of `bytes` is estimated to need: bytes / 1e9 * 1.2 + 0.8 GB, to
    // the nearest tenth.
    static double estimatedMemoryGB(std::int64_t bytes);

    enum class MemoryFit { comfortable, tight, tooLarge };
    // Headroom (physical GiB minus the estimate) of 4.0 and more is comfortable, of 1.5 and more tight.
    static MemoryFit memoryFit(std::int64_t sizeBytes, std::uint64_t physicalMemoryBytes);

    static constexpr const char* libraryDidChangeNotification = "LocalLLMLibraryDidChange";

    // The cached scan for views that render often. Main thread only.
    struct Snapshot {
        struct Value {
            std::vector<LocalLLMOption> available;
            std::set<std::string> downloadedIDs;
        };
        static Value refresh();
        static Value current();
        // Drops the cached value, then tells every observer that the library changed.
        static void invalidate();
        static std::uint64_t addLibraryObserver(std::function<void()> observer);
        static void removeLibraryObserver(std::uint64_t token);
    };
};

}  // namespace tandrel
