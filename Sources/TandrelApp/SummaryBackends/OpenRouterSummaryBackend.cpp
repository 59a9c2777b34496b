#include "TandrelApp/SummaryBackends/OpenRouterSummaryBackend.hpp"

#include <chrono>

#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Identity/AppIdentity.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

using std::chrono::seconds;
namespace Requests = SummaryBackendRequests;

constexpr const char* label = "OpenRouter";
constexpr const char* defaultModel = "stepfun/step-3.5-flash:free";
constexpr const char* keyVariable = "OPENROUTER_API_KEY";

std::string model(const AppConfig& config, const std::optional<std::string>& modelOverride = std::nullopt) {
    if (auto chosen = Requests::nonBlank(modelOverride)) {
        return *chosen;
    }
    return Requests::nonBlank(config.openRouterModel).value_or(defaultModel);
}

// OpenRouter shows requests under the application's name.
std::map<std::string, std::string> titleHeader() {
    const std::string name = trimmedWhitespace(AppIdentity::current().displayName);
    return {{"X-OpenRouter-Title", name.empty() ? std::string("Velloro") : name}};
}

Task<std::string> exchange(std::string key, std::string model, std::string system, std::string user, int maxTokens) {
    Requests::ChatCompletionsCall call;
    call.endpoint = MeetingProcessingAuthorizer::openRouterURL;
    call.label = label;
    call.model = std::move(model);
    call.system = std::move(system);
    call.user = std::move(user);
    call.maxTokens = maxTokens;
    call.timeout = seconds(60);
    for (const auto& header : titleHeader()) {
        call.extraHeaders.push_back(header);
    }
    call.apiKey = std::move(key);
    co_return co_await Requests::chatCompletions(std::move(call));
}

}  // namespace

Task<std::string> OpenRouterSummaryBackend::summarize(std::string transcript, std::string meetingTitle,
                                                      std::optional<std::string> existingNotes, std::optional<std::string> manualNotes,
                                                      AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                                      std::optional<std::string> visualContext) const {
    std::optional<std::string> key = Requests::apiKey(keyVariable, config.openRouterAPIKey);
    if (!key) {
        throw SummaryError::auth(label, "api_key_missing");
    }
    std::string system = MeetingSummaryClient::summaryInstructions(templateSnapshot, existingNotes, manualNotes);
    std::string user = MeetingSummaryClient::summaryUserPrompt(transcript, meetingTitle, existingNotes, manualNotes, visualContext, true);
    co_return co_await exchange(std::move(*key), model(config), std::move(system), std::move(user), 2500);
}

Task<std::string> OpenRouterSummaryBackend::sendChat(std::string system, std::string user, AppConfig config,
                                                     std::optional<std::string> modelOverride) const {
    std::optional<std::string> key = Requests::apiKey(keyVariable, config.openRouterAPIKey);
    if (!key) {
        throw SummaryError::auth(label, "No API key configured. Add an OpenRouter API key in Settings.");
    }
    co_return co_await exchange(std::move(*key), model(config, modelOverride), std::move(system), std::move(user), 4096);
}

Task<std::optional<std::string>> OpenRouterSummaryBackend::generateTitle(std::string transcript, AppConfig config) const {
    const std::optional<std::string> key = Requests::apiKey(keyVariable, config.openRouterAPIKey);
    if (!key) {
        co_return std::nullopt;
    }
    co_return co_await OpenAICompatibleTransport::generateTitle(MeetingProcessingAuthorizer::openRouterURL, *key, model(config),
                                                                std::string(meetingTitleInstruction), transcript, std::nullopt,
                                                                titleHeader(), std::nullopt);
}

}  // namespace tandrel
