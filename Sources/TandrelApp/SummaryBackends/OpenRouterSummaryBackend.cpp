#include "TandrelApp/SummaryBackends/OpenRouterSummaryBackend.hpp"

#include <chrono>

#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Identity/AppIdentity.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

using std::chrono::seconds;
namespace Requests = SummaryBackendRequests;

constexpr const char* label = "OpenRouter";
constexpr const char* defaultModel = "stepfun/step-3.5-flash:free";
constexpr const char* openRouterKeyVariable = "OPENROUTER_API_KEY";

std::string model(const AppConfig& config, const std::optional<std::string>& modelOverride = std::nullopt) {
    return Requests::chosenModel(modelOverride, config.openRouterModel).value_or(defaultModel);
}

// OpenRouter shows requests under the application's name.
std::map<std::string, std::string> titleHeader() {
    const std::string name = trimmedWhitespace(AppIdentity::current().displayName);
    return {{"X-OpenRouter-Title", name.empty() ? std::string("Velloro") : name}};
}

}  // namespace

Task<std::string> OpenRouterSummaryBackend::exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                                                     std::optional<std::string> modelOverride) const {
    std::optional<std::string> key = Requests::apiKey(openRouterKeyVariable, config.openRouterAPIKey);
    if (!key) {
        throw SummaryError::auth(label, purpose == Purpose::notes ? "api_key_missing"
                                                                  : "No API key configured. Add an OpenRouter API key in Settings.");
    }
    Requests::ChatCompletionsCall call;
    call.endpoint = MeetingProcessingAuthorizer::openRouterURL;
    call.label = label;
    call.model = model(config, modelOverride);
    call.system = std::move(system);
    call.user = std::move(user);
    call.maxTokens = maxTokens(purpose);
    call.timeout = seconds(60);
    for (const auto& header : titleHeader()) {
        call.extraHeaders.push_back(header);
    }
    call.apiKey = std::move(*key);
    co_return co_await Requests::chatCompletions(std::move(call));
}

Task<std::optional<std::string>> OpenRouterSummaryBackend::generateTitle(std::string transcript, AppConfig config) const {
    const std::optional<std::string> key = Requests::apiKey(openRouterKeyVariable, config.openRouterAPIKey);
    if (!key) {
        co_return std::nullopt;
    }
    co_return co_await OpenAICompatibleTransport::generateTitle(MeetingProcessingAuthorizer::openRouterURL, *key, model(config),
                                                                std::string(meetingTitleInstruction), transcript, std::nullopt,
                                                                titleHeader(), std::nullopt);
}

}  // namespace tandrel
