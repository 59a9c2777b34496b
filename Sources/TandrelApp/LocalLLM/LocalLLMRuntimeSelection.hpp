#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/LocalLLM/LocalLLMCatalog.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

// Which local model files may serve a local summary, in which order, and trying them one after
// the other until one answers. Plain functions without shared state.
namespace tandrel {

enum class LocalLLMCandidateOrigin { environmentOverride, selectedModel, fallbackModel };
StaticText logValue(LocalLLMCandidateOrigin origin);
std::string errorLabel(LocalLLMCandidateOrigin origin);

struct LocalLLMRuntimeCandidate {
    std::optional<std::string> catalogID;
    std::filesystem::path modelURL;
    std::int64_t contextTokens = 8192;
    std::optional<double> approxRAMGB;
    std::optional<AuthenticatedModelArtifact> authenticatedArtifact;
    std::optional<std::filesystem::path> artifactCacheDirectory;
    std::optional<std::string> recordedSHA256;
    LocalLLMCandidateOrigin origin = LocalLLMCandidateOrigin::fallbackModel;

    static LocalLLMRuntimeCandidate fromOption(const LocalLLMOption& option, LocalLLMCandidateOrigin origin);
    bool operator==(const LocalLLMRuntimeCandidate&) const = default;
};

struct LocalLLMFileState {
    enum class Kind { present, missing, unreadable, nonRegular };
    Kind kind = Kind::missing;
    std::uint64_t bytes = 0;

    static LocalLLMFileState present(std::uint64_t bytes) { return {Kind::present, bytes}; }
    static LocalLLMFileState of(Kind kind) { return {kind, 0}; }
    bool operator==(const LocalLLMFileState&) const = default;
};

struct LocalLLMFailureReason {
    enum class Kind {
        insufficientMemory,
        missingFile,
        unreadableFile,
        nonRegularFile,
        emptyFile,
        integrityCheckFailed,
        runtimeRejected,
        emptyOutput,
    };
    Kind kind = Kind::runtimeRejected;
    // For insufficientMemory only.
    double estimatedGB = 0;
    double physicalGB = 0;

    static LocalLLMFailureReason of(Kind kind) { return {kind, 0, 0}; }
    static LocalLLMFailureReason insufficientMemory(double estimatedGB, double physicalGB) {
        return {Kind::insufficientMemory, estimatedGB, physicalGB};
    }
    StaticText logValue() const;
    std::string actionableDescription() const;
    bool operator==(const LocalLLMFailureReason&) const = default;
};

struct LocalLLMAttemptFailure {
    std::filesystem::path modelURL;
    LocalLLMCandidateOrigin origin;
    LocalLLMFailureReason reason;
    bool operator==(const LocalLLMAttemptFailure&) const = default;
};

class LocalLLMRuntimeError : public Error {
public:
    static constexpr const char* kDomain = "LocalLLMRuntimeError";
    enum class Case { allCandidatesFailed, noModelDownloaded };

    // One line per failed attempt, in order, with what the user can do.
    static LocalLLMRuntimeError allCandidatesFailed(std::vector<LocalLLMAttemptFailure> failures);
    static LocalLLMRuntimeError noModelDownloaded();

    Case errorCase() const noexcept { return case_; }
    const std::vector<LocalLLMAttemptFailure>& failures() const noexcept { return failures_; }

private:
    LocalLLMRuntimeError(Case errorCase, std::string description, std::vector<LocalLLMAttemptFailure> failures);
    Case case_;
    std::vector<LocalLLMAttemptFailure> failures_;
};

struct LocalLLMRuntimePlanner {
    LocalLLMRuntimePlanner() = delete;
    using FileSize = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

    // The override (or else the configured model, downloaded or not), then every downloaded
    // model from the smallest file to the largest (equal sizes by id); each path once.
    static std::vector<LocalLLMRuntimeCandidate> candidates(const std::string& configuredID,
                                                            const std::optional<std::filesystem::path>& environmentOverrideURL,
                                                            const std::vector<LocalLLMOption>& availableOptions,
                                                            const std::set<std::string>& downloadedIDs,
                                                            const FileSize& fileSize);
};

struct LocalLLMFileInspection {
    LocalLLMFileInspection() = delete;
    // A final link is followed for existence, not for the type: a link counts as not regular.
    static LocalLLMFileState inspect(const std::filesystem::path& file);
};

struct LocalLLMRuntimeExecutor {
    LocalLLMRuntimeExecutor() = delete;
    using Inspect = std::function<LocalLLMFileState(const std::filesystem::path&)>;
    using Generate = std::function<Task<std::string>(const LocalLLMRuntimeCandidate&)>;

    // The text of the first candidate that answers. Skips files that are missing, unreadable, not
    // regular, empty or estimated to leave less than 1.5 GB of `physicalMemoryBytes` (0: no
    // check); moves on when `generate` fails. Throws LocalLLMRuntimeError or CancellationError.
    static Task<std::string> execute(std::vector<LocalLLMRuntimeCandidate> candidates, std::uint64_t physicalMemoryBytes,
                                     Inspect inspect, Generate generate);
    static Task<std::string> execute(std::vector<LocalLLMRuntimeCandidate> candidates, std::uint64_t physicalMemoryBytes,
                                     Generate generate);

    // The reason a failed generation gives.
    static LocalLLMFailureReason runtimeReason(const std::exception_ptr& error);
};

struct LocalLLMSettingsPickerState {
    std::vector<LocalLLMOption> options;
    std::string selectionLabel;
    std::optional<std::string> selectedID;

    static LocalLLMSettingsPickerState resolve(const std::string& configuredID,
                                               const std::vector<LocalLLMOption>& availableOptions,
                                               const std::set<std::string>& downloadedIDs);
};

}  // namespace tandrel
