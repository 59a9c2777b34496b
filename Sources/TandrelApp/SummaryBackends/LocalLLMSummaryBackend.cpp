#include "TandrelApp/SummaryBackends/LocalLLMSummaryBackend.hpp"

#include <set>
#include <system_error>

#include "Platform/System/PhysicalMemory.hpp"
#include "TandrelApp/LocalLLM/LocalLLMRuntimeSelection.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::optional<std::uint64_t> fileSize(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    if (error) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(bytes);
}

LocalLLMEngine::Request requestFor(const LocalLLMRuntimeCandidate& candidate, const std::string& system, const std::string& user) {
    LocalLLMEngine::Request request;
    request.modelURL = candidate.modelURL;
    request.contextTokens = candidate.contextTokens;
    request.system = system;
    request.user = user;
    request.authenticatedArtifact = candidate.authenticatedArtifact;
    if (candidate.authenticatedArtifact) {
        request.artifactCacheDirectory = candidate.artifactCacheDirectory;
    }
    request.recordedSHA256 = candidate.recordedSHA256;
    return request;
}

}  // namespace

LocalLLMSummaryBackend::LocalLLMSummaryBackend() : LocalLLMSummaryBackend("local_llm", Machine{}) {}

LocalLLMSummaryBackend::LocalLLMSummaryBackend(std::string backendID, Machine machine)
    : id_(std::move(backendID)), machine_(std::move(machine)) {}

Task<std::string> LocalLLMSummaryBackend::run(std::string system, std::string user, AppConfig config) const {
    // One reading of the catalogue serves both the downloaded set and the plan, so a model
    // downloaded or deleted a moment ago is seen by this call.
    const std::vector<LocalLLMOption> options = machine_.availableOptions();
    std::set<std::string> downloaded;
    for (const LocalLLMOption& option : options) {
        if (option.isPresent()) {
            downloaded.insert(option.id);
        }
    }
    const auto environmentOverride = LocalLLMEnvironment::overrideURL(machine_.environment());
    std::vector<LocalLLMRuntimeCandidate> candidates =
        LocalLLMRuntimePlanner::candidates(config.localLLMModel, environmentOverride, options, downloaded, fileSize);
    const std::uint64_t memory = machine_.physicalMemoryBytes ? machine_.physicalMemoryBytes() : platform::physicalMemoryBytes();
    LocalLLMRuntimeExecutor::Generate generateOne = [generate = machine_.generate, system, user](const LocalLLMRuntimeCandidate& candidate) {
        LocalLLMEngine::Request request = requestFor(candidate, system, user);
        return generate ? generate(std::move(request)) : LocalLLMEngine::shared().generate(std::move(request));
    };
    co_return co_await LocalLLMRuntimeExecutor::execute(std::move(candidates), memory, std::move(generateOne));
}

Task<std::string> LocalLLMSummaryBackend::summarize(std::string transcript, std::string meetingTitle,
                                                    std::optional<std::string> existingNotes, std::optional<std::string> manualNotes,
                                                    AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                                    std::optional<std::string> visualContext) const {
    std::string system = MeetingSummaryClient::summaryInstructions(templateSnapshot, existingNotes, manualNotes);
    std::string user = MeetingSummaryClient::summaryUserPrompt(transcript, meetingTitle, existingNotes, manualNotes, visualContext, true);
    co_return co_await run(std::move(system), std::move(user), std::move(config));
}

Task<std::string> LocalLLMSummaryBackend::sendChat(std::string system, std::string user, AppConfig config,
                                                   std::optional<std::string> modelOverride) const {
    if (auto chosen = SummaryBackendRequests::nonBlank(modelOverride)) {
        config.localLLMModel = *chosen;
    }
    co_return co_await run(std::move(system), std::move(user), std::move(config));
}

Task<std::optional<std::string>> LocalLLMSummaryBackend::generateTitle(std::string transcript, AppConfig config) const {
    std::optional<std::string> answer;
    try {
        answer = co_await run(std::string(meetingTitleInstruction), std::move(transcript), std::move(config));
    } catch (...) {
        answer.reset();
    }
    if (!answer) {
        Log::summary().publicError("local_title_generation_failed");
        co_return std::nullopt;
    }
    std::string title = trimmedTitle(*answer);
    if (title.empty()) {
        co_return std::nullopt;
    }
    co_return title;
}

}  // namespace tandrel
