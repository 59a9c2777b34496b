#include "TandrelApp/SummaryBackends/LMStudioSummaryBackend.hpp"

#include <chrono>

#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using std::chrono::seconds;
namespace Requests = SummaryBackendRequests;

constexpr const char* label = "LM Studio";

// The endpoint and model of a notes or chat call; the configuration errors otherwise.
std::pair<std::string, std::string> target(const AppConfig& config, const std::optional<std::string>& modelOverride) {
    const auto endpoint = OpenAICompatibleTransport::resolveLMStudioURL(config);
    if (!endpoint) {
        throw SummaryError::server(label, std::nullopt, "invalid_endpoint");
    }
    auto model = Requests::nonBlank(modelOverride);
    if (!model) {
        model = Requests::nonBlank(config.lmStudioModel);
    }
    if (!model) {
        throw SummaryError::server(label, std::nullopt, "No model selected. Select an LM Studio model in Settings.");
    }
    return {*endpoint, *model};
}

Task<std::string> exchange(std::pair<std::string, std::string> endpointAndModel, std::string system, std::string user, int maxTokens) {
    Requests::ChatCompletionsCall call;
    call.endpoint = std::move(endpointAndModel.first);
    call.model = std::move(endpointAndModel.second);
    call.label = label;
    call.system = std::move(system);
    call.user = std::move(user);
    call.maxTokens = maxTokens;
    call.timeout = seconds(300);
    co_return co_await Requests::chatCompletions(std::move(call));
}

}  // namespace

Task<std::string> LMStudioSummaryBackend::summarize(std::string transcript, std::string meetingTitle,
                                                    std::optional<std::string> existingNotes, std::optional<std::string> manualNotes,
                                                    AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                                    std::optional<std::string> visualContext) const {
    auto endpointAndModel = target(config, std::nullopt);
    std::string system = MeetingSummaryClient::summaryInstructions(templateSnapshot, existingNotes, manualNotes);
    std::string user = MeetingSummaryClient::summaryUserPrompt(transcript, meetingTitle, existingNotes, manualNotes, visualContext, true);
    co_return co_await exchange(std::move(endpointAndModel), std::move(system), std::move(user), 2500);
}

Task<std::string> LMStudioSummaryBackend::sendChat(std::string system, std::string user, AppConfig config,
                                                   std::optional<std::string> modelOverride) const {
    auto endpointAndModel = target(config, modelOverride);
    co_return co_await exchange(std::move(endpointAndModel), std::move(system), std::move(user), 4096);
}

Task<std::optional<std::string>> LMStudioSummaryBackend::generateTitle(std::string transcript, AppConfig config) const {
    const auto endpoint = OpenAICompatibleTransport::resolveLMStudioURL(config);
    if (!endpoint) {
        Log::summary().publicError("lm_studio_title_generation_invalid_url");
        co_return std::nullopt;
    }
    const auto model = Requests::nonBlank(config.lmStudioModel);
    if (!model) {
        Log::summary().publicNotice("lm_studio_title_generation_no_model_selected");
        co_return std::nullopt;
    }
    co_return co_await OpenAICompatibleTransport::generateTitle(*endpoint, "", *model, std::string(meetingTitleInstruction), transcript,
                                                                100, {}, seconds(120));
}

}  // namespace tandrel
