#include "TandrelApp/LocalLLM/LocalLLMCatalog.hpp"

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

#include "Platform/Files/Files.hpp"
#include "TandrelApp/LocalLLM/ASCIIText.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/FixedModelArtifacts.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelCore/Foundation/URL.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

LocalLLMOption builtIn(const AuthenticatedModelArtifact& artifact, const char* label, const char* sizeLabel,
                       double approxRAMGB, const char* description) {
    LocalLLMOption option;
    option.id = artifact.id;
    option.label = label;
    option.symbol = "cpu";
    option.sizeLabel = sizeLabel;
    option.quant = "Q4_K_M";
    option.contextTokens = 8192;
    option.approxRAMGB = approxRAMGB;
    option.description = description;
    option.downloadURL = artifact.downloadURL();
    option.filename = artifact.filename;
    option.authenticatedArtifact = artifact;
    return option;
}

std::string builtInKey(const std::string& repository, const std::string& filename) {
    return ascii::lowercased(repository) + '\0' + filename;
}

const LocalLLMOption* findOption(const std::vector<LocalLLMOption>& options, const std::string& id) {
    auto found = std::find_if(options.begin(), options.end(), [&](const LocalLLMOption& option) { return option.id == id; });
    return found != options.end() ? &*found : nullptr;
}

std::optional<std::string> readSidecarText(const fs::path& file) {
    try {
        platform::FileDescriptor in = platform::Files::openIfPresent(file, O_RDONLY | O_NOFOLLOW);
        if (!in.valid()) {
            return std::nullopt;
        }
        std::string text = platform::Files::readToEnd(in.get(), 1 << 20, file);
        if (text.size() > (1 << 20)) {
            return std::nullopt;
        }
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

struct SnapshotState {
    std::optional<LocalLLMOption::Snapshot::Value> value;
    std::map<std::uint64_t, std::function<void()>> observers;
    std::uint64_t nextToken = 1;
};

SnapshotState& snapshotState() {
    static SnapshotState state;
    return state;
}

}  // namespace

bool isSafeModelFileName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

std::string LocalLLMSidecar::encoded() const {
    nlohmann::json json = {{"schema_version", schemaVersion}, {"id", id},
                           {"label", label},                  {"quant", quant},
                           {"filename", filename},            {"size_label", sizeLabel},
                           {"source_repo", sourceRepo},       {"context_tokens", contextTokens},
                           {"approx_ram_gb", approxRAMGB}};
    if (sha256) {
        json["sha256"] = *sha256;
    }
    return json.dump(2);
}

std::optional<LocalLLMSidecar> LocalLLMSidecar::decode(const std::string& text) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    auto has = [&](const char* key, auto test) {
        auto found = json.find(key);
        return found != json.end() && test(*found);
    };
    auto isText = [](const nlohmann::json& value) { return value.is_string(); };
    auto isInteger = [](const nlohmann::json& value) { return value.is_number_integer(); };
    auto isNumber = [](const nlohmann::json& value) { return value.is_number(); };
    if (!has("schema_version", isInteger) || !has("id", isText) || !has("label", isText) || !has("quant", isText) ||
        !has("filename", isText) || !has("size_label", isText) || !has("source_repo", isText) ||
        !has("context_tokens", isInteger) || !has("approx_ram_gb", isNumber)) {
        return std::nullopt;
    }
    LocalLLMSidecar sidecar;
    sidecar.schemaVersion = json["schema_version"].get<std::int64_t>();
    sidecar.id = json["id"].get<std::string>();
    sidecar.label = json["label"].get<std::string>();
    sidecar.quant = json["quant"].get<std::string>();
    sidecar.filename = json["filename"].get<std::string>();
    sidecar.sizeLabel = json["size_label"].get<std::string>();
    sidecar.sourceRepo = json["source_repo"].get<std::string>();
    sidecar.contextTokens = json["context_tokens"].get<std::int64_t>();
    sidecar.approxRAMGB = json["approx_ram_gb"].get<double>();
    if (json.contains("sha256")) {
        if (!json["sha256"].is_string() || !isHexDigits(json["sha256"].get<std::string>(), 64)) {
            return std::nullopt;
        }
        sidecar.sha256 = ascii::lowercased(json["sha256"].get<std::string>());
    }
    return sidecar;
}

void LocalLLMSidecar::write(const fs::path& root) const {
    const fs::path folder = root / ("llm-" + id);
    fs::create_directories(folder);
    const std::string bytes = encoded();
    const fs::path target = folder / "model.json";
    const fs::path temporary = folder / model_store::uniqueName(".model.json.");
    try {
        platform::FileDescriptor out =
            platform::Files::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        platform::Files::writeEverything(out.get(), bytes, temporary);
        platform::Files::sync(out.get(), temporary);
        out.reset();
        platform::Files::moveReplacing(temporary, target);
    } catch (...) {
        model_store::removeQuietly(temporary);
        throw;
    }
}

const LocalLLMOption& LocalLLMOption::qwen3B() {
    static const LocalLLMOption value =
        builtIn(FixedModelArtifacts::qwen3B(), "Qwen2.5 3B Instruct", "~1.9 GB", 3.0,
                "Fast, capable default for meeting notes on any Apple Silicon Mac. Best balance of speed and quality.");
    return value;
}

const LocalLLMOption& LocalLLMOption::llama3B() {
    static const LocalLLMOption value =
        builtIn(FixedModelArtifacts::llama3B(), "Llama 3.2 3B Instruct", "~2.0 GB", 3.0,
                "Meta's compact instruct model. Strong summarization, permissive license.");
    return value;
}

const LocalLLMOption& LocalLLMOption::qwen7B() {
    static const LocalLLMOption value =
        builtIn(FixedModelArtifacts::qwen7B(), "Qwen2.5 7B Instruct", "~4.7 GB", 6.5,
                "Higher-quality notes for Macs with 16 GB+ of memory. Slower than the 3B models.");
    return value;
}

const std::vector<LocalLLMOption>& LocalLLMOption::all() {
    static const std::vector<LocalLLMOption> value{qwen3B(), llama3B(), qwen7B()};
    return value;
}

fs::path LocalLLMOption::modelsRoot() { return AppPaths::modelCacheDirectoryURL() / "models"; }

fs::path LocalLLMOption::cacheDirectory() const { return modelsRoot() / ("llm-" + id); }

fs::path LocalLLMOption::modelURL() const {
    if (authenticatedArtifact) {
        return cacheDirectory() / ".authenticated" / authenticatedArtifact->commit / authenticatedArtifact->filename;
    }
    return cacheDirectory() / filename;
}

std::optional<std::string> LocalLLMOption::downloadUnavailableReason() const {
    if (!authenticatedArtifact || AuthenticatedModelArtifactStore::validateManifestShape(*authenticatedArtifact)) {
        return std::nullopt;
    }
    return label + " cannot be downloaded from this build: its pinned revision (commit, size and SHA-256) is not "
                   "recorded, so the file could not be verified. Install a model through Browse All Models instead.";
}

std::optional<LocalLLMOption> LocalLLMOption::fromSidecar(const LocalLLMSidecar& sidecar) {
    if (!isSafeModelFileName(sidecar.filename)) {
        return std::nullopt;
    }
    const std::string address = ModelHostingService::baseAddress() + "/" + sidecar.sourceRepo + "/resolve/main/" + sidecar.filename;
    if (!URL::fromString(address)) {
        return std::nullopt;
    }
    LocalLLMOption option;
    option.id = sidecar.id;
    option.label = sidecar.label;
    option.quant = sidecar.quant;
    option.sizeLabel = sidecar.sizeLabel;
    option.contextTokens = sidecar.contextTokens;
    option.approxRAMGB = sidecar.approxRAMGB;
    option.filename = sidecar.filename;
    option.symbol = "cpu";
    option.description = "Installed from " + sidecar.sourceRepo + " via the model browser.";
    option.downloadURL = address;
    option.recordedSHA256 = sidecar.sha256;
    return option;
}

std::optional<LocalLLMOption> LocalLLMOption::authenticatedCatalogOption(const std::string& repository,
                                                                         const std::string& filename) {
    for (const LocalLLMOption& option : all()) {
        if (option.authenticatedArtifact && ascii::lowercased(option.authenticatedArtifact->repository) == ascii::lowercased(repository) &&
            option.authenticatedArtifact->filename == filename) {
            return option;
        }
    }
    return std::nullopt;
}

std::vector<LocalLLMOption> LocalLLMOption::installedOptions(const fs::path& root, const std::set<std::string>& excludingIDs) {
    std::set<std::string> builtInKeys;
    for (const LocalLLMOption& option : all()) {
        if (option.authenticatedArtifact) {
            builtInKeys.insert(builtInKey(option.authenticatedArtifact->repository, option.authenticatedArtifact->filename));
        }
    }
    std::vector<LocalLLMOption> found;
    std::error_code error;
    fs::directory_iterator entries(root, error);
    if (error) {
        return found;
    }
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("llm-", 0) != 0) {
            continue;
        }
        const auto text = readSidecarText(entry.path() / "model.json");
        const auto sidecar = text ? LocalLLMSidecar::decode(*text) : std::nullopt;
        if (!sidecar || name != "llm-" + sidecar->id || excludingIDs.contains(sidecar->id) ||
            builtInKeys.contains(builtInKey(sidecar->sourceRepo, sidecar->filename)) ||
            !isSafeModelFileName(sidecar->filename) || !fs::exists(entry.path() / sidecar->filename, error)) {
            continue;
        }
        if (auto option = fromSidecar(*sidecar)) {
            found.push_back(std::move(*option));
        }
    }
    // Case-insensitive by label; equal labels keep the listing order.
    std::stable_sort(found.begin(), found.end(), [](const LocalLLMOption& left, const LocalLLMOption& right) {
        return ascii::lowercased(left.label) < ascii::lowercased(right.label);
    });
    return found;
}

std::vector<LocalLLMOption> LocalLLMOption::installedOptions(const fs::path& root) {
    std::set<std::string> ids;
    for (const LocalLLMOption& option : all()) {
        ids.insert(option.id);
    }
    return installedOptions(root, ids);
}

std::vector<LocalLLMOption> LocalLLMOption::allAvailable() {
    std::vector<LocalLLMOption> options = all();
    for (LocalLLMOption& option : installedOptions(modelsRoot())) {
        options.push_back(std::move(option));
    }
    return options;
}

bool LocalLLMOption::isPresent() const {
    if (authenticatedArtifact) {
        return AuthenticatedModelArtifactStore::isReady(*authenticatedArtifact, cacheDirectory(), false);
    }
    std::error_code error;
    return fs::exists(modelURL(), error);
}

std::vector<LocalLLMOption> LocalLLMOption::downloaded() {
    std::vector<LocalLLMOption> present;
    for (LocalLLMOption& option : allAvailable()) {
        if (option.isPresent()) {
            present.push_back(std::move(option));
        }
    }
    return present;
}

std::set<std::string> LocalLLMOption::downloadedIDs() {
    std::set<std::string> ids;
    for (const LocalLLMOption& option : downloaded()) {
        ids.insert(option.id);
    }
    return ids;
}

LocalLLMOption LocalLLMOption::resolve(const std::string& id) {
    const std::vector<LocalLLMOption> options = allAvailable();
    const LocalLLMOption* found = findOption(options, id);
    return found != nullptr ? *found : defaultOption();
}

std::optional<LocalLLMOption> LocalLLMOption::firstDownloaded(const std::optional<std::string>& excluding,
                                                              const std::set<std::string>& downloadedIDs) {
    for (LocalLLMOption& option : allAvailable()) {
        if ((!excluding || option.id != *excluding) && downloadedIDs.contains(option.id)) {
            return std::move(option);
        }
    }
    return std::nullopt;
}

std::optional<std::string> LocalLLMOption::settingsStatus(const std::string& configuredID,
                                                          const std::vector<LocalLLMOption>& availableOptions,
                                                          const std::set<std::string>& downloadedIDs, double physicalRAMGB) {
    const LocalLLMOption* configured = findOption(availableOptions, configuredID);
    const LocalLLMOption& selected = configured != nullptr ? *configured : defaultOption();
    const LocalLLMOption* effective = nullptr;
    if (downloadedIDs.contains(selected.id)) {
        effective = &selected;
    } else {
        auto found = std::find_if(availableOptions.begin(), availableOptions.end(),
                                  [&](const LocalLLMOption& option) { return downloadedIDs.contains(option.id); });
        effective = found != availableOptions.end() ? &*found : nullptr;
    }
    if (effective == nullptr) {
        return "No local models downloaded yet \u2014 download one to generate notes on-device.";
    }
    if (*effective == selected) {
        const double headroom = physicalRAMGB - selected.approxRAMGB;
        if (headroom >= 4.0) {
            return std::nullopt;
        }
        if (headroom >= 1.5) {
            return "Uses most of this Mac's memory \u2014 close other apps for best results.";
        }
        return "Needs more memory than this Mac has and will run very slowly.";
    }
    return selected.label + " isn't downloaded \u2014 " + effective->label + " will be used until it is.";
}

double LocalLLMOption::estimatedMemoryGB(std::int64_t bytes) {
    const double estimate = static_cast<double>(bytes) / 1'000'000'000.0 * 1.2 + 0.8;
    return std::round(estimate * 10.0) / 10.0;
}

LocalLLMOption::MemoryFit LocalLLMOption::memoryFit(std::int64_t sizeBytes, std::uint64_t physicalMemoryBytes) {
    const double headroom = static_cast<double>(physicalMemoryBytes) / 1'073'741'824.0 - estimatedMemoryGB(sizeBytes);
    if (headroom >= 4.0) {
        return MemoryFit::comfortable;
    }
    return headroom >= 1.5 ? MemoryFit::tight : MemoryFit::tooLarge;
}

LocalLLMOption::Snapshot::Value LocalLLMOption::Snapshot::refresh() {
    Value value;
    value.available = allAvailable();
    for (const LocalLLMOption& option : value.available) {
        if (option.isPresent()) {
            value.downloadedIDs.insert(option.id);
        }
    }
    snapshotState().value = value;
    return value;
}

LocalLLMOption::Snapshot::Value LocalLLMOption::Snapshot::current() {
    if (snapshotState().value) {
        return *snapshotState().value;
    }
    return refresh();
}

void LocalLLMOption::Snapshot::invalidate() {
    snapshotState().value.reset();
    // A copy: an observer may add or remove observers.
    const auto observers = snapshotState().observers;
    for (const auto& [token, observer] : observers) {
        observer();
    }
}

std::uint64_t LocalLLMOption::Snapshot::addLibraryObserver(std::function<void()> observer) {
    const std::uint64_t token = snapshotState().nextToken++;
    snapshotState().observers.emplace(token, std::move(observer));
    return token;
}

void LocalLLMOption::Snapshot::removeLibraryObserver(std::uint64_t token) { snapshotState().observers.erase(token); }

}  // namespace tandrel
