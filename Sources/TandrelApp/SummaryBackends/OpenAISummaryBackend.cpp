#include "TandrelApp/SummaryBackends/OpenAISummaryBackend.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Configuration/SummaryReasoningEffort.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using std::chrono::seconds;
namespace Requests = SummaryBackendRequests;

constexpr const char* kOpenAILabel = "OpenAI";
constexpr const char* kOpenAIDefaultModel = "gpt-5.6-luna";
constexpr const char* openAIKeyVariable = "OPENAI_API_KEY";

// The configured model unchanged (a model of blanks is sent as it is), "gpt-5.6-luna" when empty.
std::string chosenOpenAIModel(const AppConfig& config, const std::optional<std::string>& modelOverride = std::nullopt) {
    if (auto chosen = Requests::nonBlank(modelOverride)) {
        return *chosen;
    }
    return config.openAIModel.empty() ? std::string(kOpenAIDefaultModel) : config.openAIModel;
}

std::optional<std::string> openAIEffortWireValue(const AppConfig& config, const std::string& model) {
    return reasoningEffortWireValue(displayedReasoningEffort(config.openAIReasoningEffort), model);
}

// Notes go to the responses endpoint, which takes the reasoning effort and verbosity.
Task<std::string> notes(std::string key, std::string chosen, std::string effort, std::string system, std::string user,
                        int maxOutputTokens) {
    const Json body = {{"model", chosen},
                       {"input", Json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
                       {"reasoning", {{"effort", effort}}},
                       {"text", {{"verbosity", "low"}}},
                       {"max_output_tokens", maxOutputTokens}};
    platform::HttpRequest request = Requests::jsonPost(MeetingProcessingAuthorizer::openAIResponsesURL, seconds(60),
                                                       {{"Authorization", "Bearer " + key}}, body);
    const platform::HttpExchange answer = co_await Requests::send(std::move(request), kOpenAILabel);
    OpenAICompatibleTransport::validateHTTPResponse(answer, kOpenAILabel);
    const Json object = Requests::parsedAnswer(answer, kOpenAILabel);
    if (object.is_object()) {
        if (std::optional<std::string> text = OpenAICompatibleTransport::extractOpenAIText(object); text && !text->empty()) {
            co_return *text;
        }
    }
    throw OpenAICompatibleTransport::decodingFailure(kOpenAILabel, answer.body);
}

}  // namespace

Task<std::string> OpenAISummaryBackend::exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                                                 std::optional<std::string> modelOverride) const {
    const std::optional<std::string> key = Requests::apiKey(openAIKeyVariable, config.openAIAPIKey);
    if (!key) {
        throw SummaryError::auth(kOpenAILabel, purpose == Purpose::notes ? "api_key_missing"
                                                                  : "No API key configured. Add an OpenAI API key in Settings.");
    }
    if (purpose == Purpose::notes) {
        const std::string chosen = chosenOpenAIModel(config);
        std::string effort = openAIEffortWireValue(config, chosen).value_or("low");
        co_return co_await notes(*key, chosen, std::move(effort), std::move(system), std::move(user), maxTokens(purpose));
    }
    Requests::ChatCompletionsCall call;
    call.endpoint = MeetingProcessingAuthorizer::openAIChatCompletionsURL;
    call.label = kOpenAILabel;
    call.model = chosenOpenAIModel(config, modelOverride);
    call.system = std::move(system);
    call.user = std::move(user);
    call.maxTokens = maxTokens(purpose);
    call.timeout = seconds(60);
    call.apiKey = *key;
    if (const std::optional<std::string> effort = openAIEffortWireValue(config, call.model)) {
        call.extraBody["reasoning_effort"] = *effort;
    }
    co_return co_await Requests::chatCompletions(std::move(call));
}

Task<std::optional<std::string>> OpenAISummaryBackend::generateTitle(std::string transcript, AppConfig config) const {
    const std::optional<std::string> key = Requests::apiKey(openAIKeyVariable, config.openAIAPIKey);
    if (!key) {
        co_return std::nullopt;
    }
    co_return co_await OpenAICompatibleTransport::generateTitle(MeetingProcessingAuthorizer::openAIChatCompletionsURL, *key, chosenOpenAIModel(config),
                                                                std::string(meetingTitleInstruction), transcript, std::nullopt, {},
                                                                std::nullopt);
}

}  // namespace tandrel
