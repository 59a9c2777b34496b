#include "TandrelApp/SummaryBackends/OpenAISummaryBackend.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Configuration/SummaryReasoningEffort.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using std::chrono::seconds;
namespace Requests = SummaryBackendRequests;

constexpr const char* label = "OpenAI";
constexpr const char* defaultModel = "gpt-5.6-luna";
constexpr const char* keyVariable = "OPENAI_API_KEY";

// The configured model unchanged (a model of blanks is sent as it is), "gpt-5.6-luna" when empty.
std::string model(const AppConfig& config, const std::optional<std::string>& modelOverride = std::nullopt) {
    if (auto chosen = Requests::nonBlank(modelOverride)) {
        return *chosen;
    }
    return config.openAIModel.empty() ? std::string(defaultModel) : config.openAIModel;
}

std::optional<std::string> effortWireValue(const AppConfig& config, const std::string& model) {
    return reasoningEffortWireValue(displayedReasoningEffort(config.openAIReasoningEffort), model);
}

}  // namespace

Task<std::string> OpenAISummaryBackend::summarize(std::string transcript, std::string meetingTitle,
                                                  std::optional<std::string> existingNotes, std::optional<std::string> manualNotes,
                                                  AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                                  std::optional<std::string> visualContext) const {
    const std::optional<std::string> key = Requests::apiKey(keyVariable, config.openAIAPIKey);
    if (!key) {
        throw SummaryError::auth(label, "api_key_missing");
    }
    const std::string system = MeetingSummaryClient::summaryInstructions(templateSnapshot, existingNotes, manualNotes);
    const std::string user =
        MeetingSummaryClient::summaryUserPrompt(transcript, meetingTitle, existingNotes, manualNotes, visualContext, true);
    const std::string chosen = model(config);
    const Json body = {{"model", chosen},
                       {"input", Json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
                       {"reasoning", {{"effort", effortWireValue(config, chosen).value_or("low")}}},
                       {"text", {{"verbosity", "low"}}},
                       {"max_output_tokens", 2500}};
    platform::HttpRequest request = Requests::jsonPost(MeetingProcessingAuthorizer::openAIResponsesURL, seconds(60),
                                                       {{"Authorization", "Bearer " + *key}}, body);
    const platform::HttpExchange answer = co_await Requests::send(std::move(request), label);
    OpenAICompatibleTransport::validateHTTPResponse(answer, label);
    const Json object = Requests::parsedAnswer(answer, label);
    if (object.is_object()) {
        if (std::optional<std::string> text = OpenAICompatibleTransport::extractOpenAIText(object); text && !text->empty()) {
            co_return *text;
        }
    }
    throw OpenAICompatibleTransport::decodingFailure(label, answer.body);
}

Task<std::string> OpenAISummaryBackend::sendChat(std::string system, std::string user, AppConfig config,
                                                 std::optional<std::string> modelOverride) const {
    const std::optional<std::string> key = Requests::apiKey(keyVariable, config.openAIAPIKey);
    if (!key) {
        throw SummaryError::auth(label, "No API key configured. Add an OpenAI API key in Settings.");
    }
    Requests::ChatCompletionsCall call;
    call.endpoint = MeetingProcessingAuthorizer::openAIChatCompletionsURL;
    call.label = label;
    call.model = model(config, modelOverride);
    call.system = std::move(system);
    call.user = std::move(user);
    call.maxTokens = 4096;
    call.timeout = seconds(60);
    call.apiKey = *key;
    if (const std::optional<std::string> effort = effortWireValue(config, call.model)) {
        call.extraBody["reasoning_effort"] = *effort;
    }
    co_return co_await Requests::chatCompletions(std::move(call));
}

Task<std::optional<std::string>> OpenAISummaryBackend::generateTitle(std::string transcript, AppConfig config) const {
    const std::optional<std::string> key = Requests::apiKey(keyVariable, config.openAIAPIKey);
    if (!key) {
        co_return std::nullopt;
    }
    co_return co_await OpenAICompatibleTransport::generateTitle(MeetingProcessingAuthorizer::openAIChatCompletionsURL, *key, model(config),
                                                                std::string(meetingTitleInstruction), transcript, std::nullopt, {},
                                                                std::nullopt);
}

}  // namespace tandrel
