#include "TandrelApp/LocalLLM/LocalLLMRuntimeSelection.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/LocalLLM/LocalLLMError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Reason = LocalLLMFailureReason;

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::uint64_t sortSize(const LocalLLMOption& option, const LocalLLMRuntimePlanner::FileSize& fileSize) {
    if (const auto size = fileSize(option.modelURL())) {
        return *size;
    }
    if (!std::isfinite(option.approxRAMGB) || option.approxRAMGB <= 0) {
        return 0;
    }
    const double bytes = option.approxRAMGB * 1'000'000'000.0;
    if (bytes >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(bytes);
}

void append(LocalLLMRuntimeCandidate candidate, std::vector<LocalLLMRuntimeCandidate>& list, std::set<std::string>& seenPaths) {
    if (seenPaths.insert(candidate.modelURL.string()).second) {
        list.push_back(std::move(candidate));
    }
}

void logFallback(StaticText event, bool isError, LocalLLMCandidateOrigin origin, const Reason& reason, std::size_t count) {
    const auto fields = {LogPublicField::constant("origin", logValue(origin)),
                         LogPublicField::constant("reason", reason.logValue()),
                         LogPublicField::count("count", static_cast<std::int64_t>(count))};
    if (isError) {
        Log::summary().publicError(event, fields);
    } else {
        Log::summary().publicNotice(event, fields);
    }
}

std::optional<Reason> fileReason(const LocalLLMFileState& state, const LocalLLMRuntimeCandidate& candidate,
                                 std::uint64_t physicalMemoryBytes) {
    switch (state.kind) {
    case LocalLLMFileState::Kind::missing:
        return Reason::of(Reason::Kind::missingFile);
    case LocalLLMFileState::Kind::unreadable:
        return Reason::of(Reason::Kind::unreadableFile);
    case LocalLLMFileState::Kind::nonRegular:
        return Reason::of(Reason::Kind::nonRegularFile);
    case LocalLLMFileState::Kind::present:
        break;
    }
    if (state.bytes == 0) {
        return Reason::of(Reason::Kind::emptyFile);
    }
    if (physicalMemoryBytes == 0) {
        return std::nullopt;
    }
    const double physicalGB = static_cast<double>(physicalMemoryBytes) / 1'073'741'824.0;
    const double fileEstimate = LocalLLMOption::estimatedMemoryGB(static_cast<std::int64_t>(
        std::min<std::uint64_t>(state.bytes, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))));
    const double estimatedGB = std::max(candidate.approxRAMGB.value_or(0.0), fileEstimate);
    if (physicalGB - estimatedGB < 1.5) {
        return Reason::insufficientMemory(estimatedGB, physicalGB);
    }
    return std::nullopt;
}

}  // namespace

StaticText logValue(LocalLLMCandidateOrigin origin) {
    switch (origin) {
    case LocalLLMCandidateOrigin::environmentOverride:
        return "environment_override";
    case LocalLLMCandidateOrigin::selectedModel:
        return "selected_model";
    case LocalLLMCandidateOrigin::fallbackModel:
        break;
    }
    return "fallback_model";
}

std::string errorLabel(LocalLLMCandidateOrigin origin) {
    switch (origin) {
    case LocalLLMCandidateOrigin::environmentOverride:
        return "TANDREL_LOCAL_LLM_GGUF environment override";
    case LocalLLMCandidateOrigin::selectedModel:
        return "selected model";
    case LocalLLMCandidateOrigin::fallbackModel:
        break;
    }
    return "fallback model";
}

LocalLLMRuntimeCandidate LocalLLMRuntimeCandidate::fromOption(const LocalLLMOption& option, LocalLLMCandidateOrigin origin) {
    LocalLLMRuntimeCandidate candidate;
    candidate.catalogID = option.id;
    candidate.modelURL = option.modelURL().lexically_normal();
    candidate.contextTokens = option.contextTokens;
    candidate.approxRAMGB = option.approxRAMGB;
    candidate.authenticatedArtifact = option.authenticatedArtifact;
    if (option.authenticatedArtifact) {
        candidate.artifactCacheDirectory = option.cacheDirectory();
    }
    candidate.recordedSHA256 = option.recordedSHA256;
    candidate.origin = origin;
    return candidate;
}

StaticText LocalLLMFailureReason::logValue() const {
    switch (kind) {
    case Kind::insufficientMemory:
        return "insufficient_memory";
    case Kind::missingFile:
        return "missing_file";
    case Kind::unreadableFile:
        return "unreadable_file";
    case Kind::nonRegularFile:
        return "non_regular_file";
    case Kind::emptyFile:
        return "empty_file";
    case Kind::integrityCheckFailed:
        return "integrity_check_failed";
    case Kind::runtimeRejected:
        return "runtime_rejected";
    case Kind::emptyOutput:
        break;
    }
    return "empty_output";
}

std::string LocalLLMFailureReason::actionableDescription() const {
    switch (kind) {
    case Kind::insufficientMemory:
        return "it is estimated to need " + oneDecimal(estimatedGB) + " GB of memory, but this Mac has " +
               oneDecimal(physicalGB) + " GB; choose a smaller model.";
    case Kind::missingFile:
        return "the file does not exist; choose or download another model.";
    case Kind::unreadableFile:
        return "the file is not readable; check its permissions or download it again.";
    case Kind::nonRegularFile:
        return "the path is not a regular file; choose a GGUF file.";
    case Kind::emptyFile:
        return "the file is empty; delete it and download the model again.";
    case Kind::integrityCheckFailed:
        return "the model failed its integrity check; delete it and download it again.";
    case Kind::runtimeRejected:
        return "the embedded llama.cpp runtime could not load the GGUF or create its context; the model may be "
               "incompatible or damaged.";
    case Kind::emptyOutput:
        break;
    }
    return "the model loaded but returned no output; choose another chat model.";
}

LocalLLMRuntimeError::LocalLLMRuntimeError(Case errorCase, std::string description, std::vector<LocalLLMAttemptFailure> failures)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)),
      case_(errorCase),
      failures_(std::move(failures)) {}

LocalLLMRuntimeError LocalLLMRuntimeError::allCandidatesFailed(std::vector<LocalLLMAttemptFailure> failures) {
    std::string text = "No usable local model could generate notes.";
    for (const LocalLLMAttemptFailure& failure : failures) {
        text += "\n" + errorLabel(failure.origin) + " at " + failure.modelURL.string() + ": " +
                failure.reason.actionableDescription();
    }
    text += "\nOpen Settings \u2192 Models to install or select a compatible model.";
    return {Case::allCandidatesFailed, std::move(text), std::move(failures)};
}

LocalLLMRuntimeError LocalLLMRuntimeError::noModelDownloaded() {
    return {Case::noModelDownloaded, LocalLLMError::noModelDownloaded().description(), {}};
}

std::vector<LocalLLMRuntimeCandidate> LocalLLMRuntimePlanner::candidates(
    const std::string& configuredID, const std::optional<fs::path>& environmentOverrideURL,
    const std::vector<LocalLLMOption>& availableOptions, const std::set<std::string>& downloadedIDs, const FileSize& fileSize) {
    const auto configured = std::find_if(availableOptions.begin(), availableOptions.end(),
                                         [&](const LocalLLMOption& option) { return option.id == configuredID; });
    const LocalLLMOption* configuredOption = configured != availableOptions.end() ? &*configured : nullptr;
    std::vector<LocalLLMRuntimeCandidate> list;
    std::set<std::string> seenPaths;
    if (environmentOverrideURL) {
        LocalLLMRuntimeCandidate candidate;
        candidate.modelURL = environmentOverrideURL->lexically_normal();
        candidate.contextTokens =
            configuredOption != nullptr ? configuredOption->contextTokens : LocalLLMOption::defaultOption().contextTokens;
        candidate.origin = LocalLLMCandidateOrigin::environmentOverride;
        append(std::move(candidate), list, seenPaths);
    } else if (configuredOption != nullptr) {
        append(LocalLLMRuntimeCandidate::fromOption(*configuredOption, LocalLLMCandidateOrigin::selectedModel), list, seenPaths);
    }
    std::vector<std::pair<std::uint64_t, const LocalLLMOption*>> present;
    for (const LocalLLMOption& option : availableOptions) {
        if (downloadedIDs.contains(option.id)) {
            present.emplace_back(sortSize(option, fileSize), &option);
        }
    }
    std::stable_sort(present.begin(), present.end(), [](const auto& left, const auto& right) {
        return left.first != right.first ? left.first < right.first : left.second->id < right.second->id;
    });
    for (const auto& [size, option] : present) {
        append(LocalLLMRuntimeCandidate::fromOption(*option, option->id == configuredID ? LocalLLMCandidateOrigin::selectedModel
                                                                                        : LocalLLMCandidateOrigin::fallbackModel),
               list, seenPaths);
    }
    return list;
}

LocalLLMFileState LocalLLMFileInspection::inspect(const fs::path& file) {
    using Kind = LocalLLMFileState::Kind;
    std::error_code error;
    if (!fs::exists(file, error)) {
        return LocalLLMFileState::of(error && error != std::errc::no_such_file_or_directory ? Kind::unreadable : Kind::missing);
    }
    try {
        // Non-blocking, so that a named pipe cannot hold the caller.
        if (!platform::Files::openIfPresent(file, O_RDONLY | O_NONBLOCK).valid()) {
            return LocalLLMFileState::of(Kind::missing);
        }
        const auto status = platform::Files::linkStatus(file);
        if (!status) {
            return LocalLLMFileState::of(Kind::unreadable);
        }
        if (!S_ISREG(status->st_mode)) {
            return LocalLLMFileState::of(Kind::nonRegular);
        }
        return LocalLLMFileState::present(static_cast<std::uint64_t>(status->st_size));
    } catch (const platform::SystemError&) {
        return LocalLLMFileState::of(Kind::unreadable);
    }
}

LocalLLMFailureReason LocalLLMRuntimeExecutor::runtimeReason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthenticatedModelArtifactError&) {
        return Reason::of(Reason::Kind::integrityCheckFailed);
    } catch (const LocalLLMError& failure) {
        if (failure.errorCase() == LocalLLMError::Case::emptyOutput) {
            return Reason::of(Reason::Kind::emptyOutput);
        }
        if (failure.errorCase() == LocalLLMError::Case::modelFileChanged) {
            return Reason::of(Reason::Kind::integrityCheckFailed);
        }
    } catch (...) {
    }
    return Reason::of(Reason::Kind::runtimeRejected);
}

Task<std::string> LocalLLMRuntimeExecutor::execute(std::vector<LocalLLMRuntimeCandidate> candidates,
                                                   std::uint64_t physicalMemoryBytes, Inspect inspect, Generate generate) {
    if (candidates.empty()) {
        throw LocalLLMRuntimeError::noModelDownloaded();
    }
    std::vector<LocalLLMAttemptFailure> failures;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const LocalLLMRuntimeCandidate& candidate = candidates[index];
        checkCancellation();
        std::optional<Reason> reason = fileReason(inspect(candidate.modelURL), candidate, physicalMemoryBytes);
        if (!reason) {
            std::exception_ptr failure;
            std::string text;
            try {
                text = co_await generate(candidate);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                checkCancellation();
                if (!failures.empty()) {
                    logFallback("local_llm_fallback_used", false, candidate.origin, failures.back().reason, failures.size());
                }
                co_return text;
            }
            bool cancelled = isCancelled();
            try {
                std::rethrow_exception(failure);
            } catch (const CancellationError&) {
                cancelled = true;
            } catch (...) {
            }
            if (cancelled) {
                throw CancellationError();
            }
            reason = runtimeReason(failure);
        }
        failures.push_back({candidate.modelURL, candidate.origin, *reason});
        if (index + 1 < candidates.size()) {
            logFallback("local_llm_fallback_attempted", false, candidate.origin, *reason, failures.size());
        } else {
            logFallback("local_llm_fallback_exhausted", true, candidate.origin, *reason, failures.size());
        }
    }
    throw LocalLLMRuntimeError::allCandidatesFailed(std::move(failures));
}

Task<std::string> LocalLLMRuntimeExecutor::execute(std::vector<LocalLLMRuntimeCandidate> candidates,
                                                   std::uint64_t physicalMemoryBytes, Generate generate) {
    co_return co_await execute(std::move(candidates), physicalMemoryBytes, &LocalLLMFileInspection::inspect,
                               std::move(generate));
}

LocalLLMSettingsPickerState LocalLLMSettingsPickerState::resolve(const std::string& configuredID,
                                                                 const std::vector<LocalLLMOption>& availableOptions,
                                                                 const std::set<std::string>& downloadedIDs) {
    LocalLLMSettingsPickerState state;
    for (const LocalLLMOption& option : availableOptions) {
        if (downloadedIDs.contains(option.id)) {
            state.options.push_back(option);
        }
    }
    const LocalLLMOption* selected = nullptr;
    for (const LocalLLMOption& option : state.options) {
        if (option.id == configuredID) {
            selected = &option;
            break;
        }
    }
    if (selected == nullptr && !state.options.empty()) {
        selected = &state.options.front();
    }
    state.selectionLabel = selected != nullptr ? selected->label : "No downloaded models";
    if (selected != nullptr) {
        state.selectedID = selected->id;
    }
    return state;
}

}  // namespace tandrel
