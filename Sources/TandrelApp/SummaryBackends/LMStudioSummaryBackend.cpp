#include "TandrelApp/SummaryBackends/LMStudioSummaryBackend.hpp"

#include <chrono>

#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using std::chrono::seconds;
namespace Requests = SummaryBackendRequests;

constexpr const char* kLMStudioLabel = "LM Studio";

// The endpoint and model of a notes or chat call; the configuration errors otherwise.
std::pair<std::string, std::string> target(const AppConfig& config, const std::optional<std::string>& modelOverride) {
    const auto endpoint = OpenAICompatibleTransport::resolveLMStudioURL(config);
    if (!endpoint) {
        throw SummaryError::server(kLMStudioLabel, std::nullopt, "invalid_endpoint");
    }
    const std::optional<std::string> model = Requests::chosenModel(modelOverride, config.lmStudioModel);
    if (!model) {
        throw SummaryError::server(kLMStudioLabel, std::nullopt, "No model selected. Select an LM Studio model in Settings.");
    }
    return {*endpoint, *model};
}

}  // namespace

Task<std::string> LMStudioSummaryBackend::exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                                                   std::optional<std::string> modelOverride) const {
    auto [endpoint, model] = target(config, modelOverride);
    Requests::ChatCompletionsCall call;
    call.endpoint = std::move(endpoint);
    call.model = std::move(model);
    call.label = kLMStudioLabel;
    call.system = std::move(system);
    call.user = std::move(user);
    call.maxTokens = maxTokens(purpose);
    call.timeout = seconds(300);
    co_return co_await Requests::chatCompletions(std::move(call));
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
