#include "TandrelApp/SummaryBackends/CustomLLMSummaryBackend.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Summaries/MeetingProcessingTransport.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
using std::chrono::seconds;
namespace Requests = SummaryBackendRequests;

constexpr const char* kCustomLLMLabel = "Custom LLM";
constexpr const char* anthropicVersion = "2023-06-01";

struct Preparation {
    CustomLLMFormat format;
    std::optional<std::string> endpoint;
    std::optional<std::string> model;
    std::string apiKey;
};

Preparation prepare(const AppConfig& config, const std::optional<std::string>& modelOverride) {
    Preparation preparation{customLLMFormatFrom(config.customLLMFormat), std::nullopt,
                            Requests::chosenModel(modelOverride, config.customLLMModel), trimmedWhitespace(config.customLLMAPIKey)};
    preparation.endpoint = OpenAICompatibleTransport::resolveCustomLLMURL(config, preparation.format);
    return preparation;
}

platform::HttpRequest anthropicRequest(const Preparation& preparation, const std::string& system, const std::string& user, int maxTokens,
                                       seconds timeout) {
    const Json body = {{"model", *preparation.model},
                       {"max_tokens", maxTokens},
                       {"system", system},
                       {"messages", Json::array({{{"role", "user"}, {"content", user}}})}};
    return Requests::jsonPost(*preparation.endpoint, timeout, {{"anthropic-version", anthropicVersion}, {"x-api-key", preparation.apiKey}},
                              body);
}

// The configuration errors of a notes or chat call, thrown before anything is built.
void requireUsable(const Preparation& preparation) {
    if (!preparation.endpoint) {
        throw SummaryError::server(kCustomLLMLabel, std::nullopt, "invalid_endpoint");
    }
    if (!preparation.model) {
        throw SummaryError::server(kCustomLLMLabel, std::nullopt, "No model selected. Enter a model in Settings.");
    }
    if (preparation.format == CustomLLMFormat::anthropic && preparation.apiKey.empty()) {
        throw SummaryError::auth(kCustomLLMLabel, "Enter an API key for the selected Custom LLM format.");
    }
}

Task<std::string> converse(Preparation preparation, std::string system, std::string user, int maxTokens) {
    requireUsable(preparation);
    if (preparation.format == CustomLLMFormat::openai) {
        Requests::ChatCompletionsCall call;
        call.endpoint = *preparation.endpoint;
        call.label = kCustomLLMLabel;
        call.model = *preparation.model;
        call.system = std::move(system);
        call.user = std::move(user);
        call.maxTokens = maxTokens;
        call.timeout = seconds(300);
        call.apiKey = preparation.apiKey;
        co_return co_await Requests::chatCompletions(std::move(call));
    }
    if (!OpenAICompatibleTransport::allowsBearerCredential(*preparation.endpoint)) {
        const SummaryError refused = SummaryError::server(kCustomLLMLabel, std::nullopt, "insecure_transport");
        refused.log("insecure_transport", std::nullopt);
        throw refused;
    }
    const platform::HttpExchange answer =
        co_await Requests::send(anthropicRequest(preparation, system, user, maxTokens, seconds(300)), kCustomLLMLabel);
    OpenAICompatibleTransport::validateHTTPResponse(answer, kCustomLLMLabel);
    const Json object = Requests::parsedAnswer(answer, kCustomLLMLabel);
    if (object.is_object()) {
        if (std::optional<std::string> text = OpenAICompatibleTransport::extractAnthropicText(object); text && !text->empty()) {
            co_return *text;
        }
    }
    throw OpenAICompatibleTransport::decodingFailure(kCustomLLMLabel, answer.body);
}

}  // namespace

Task<std::string> CustomLLMSummaryBackend::exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                                                    std::optional<std::string> modelOverride) const {
    co_return co_await converse(prepare(config, modelOverride), std::move(system), std::move(user), maxTokens(purpose));
}

Task<std::optional<std::string>> CustomLLMSummaryBackend::generateTitle(std::string transcript, AppConfig config) const {
    const Log& log = Log::summary();
    const Preparation preparation = prepare(config, std::nullopt);
    if (!preparation.endpoint) {
        co_return std::nullopt;
    }
    if (!preparation.model) {
        log.publicNotice("custom_llm_title_generation_no_model_selected");
        co_return std::nullopt;
    }
    if (preparation.format == CustomLLMFormat::openai) {
        co_return co_await OpenAICompatibleTransport::generateTitle(*preparation.endpoint, preparation.apiKey, *preparation.model,
                                                                    std::string(meetingTitleInstruction), transcript, 100, {},
                                                                    seconds(120));
    }
    if (preparation.apiKey.empty()) {
        log.publicNotice("custom_llm_title_generation_no_api_key_configured");
        co_return std::nullopt;
    }
    if (!OpenAICompatibleTransport::allowsBearerCredential(*preparation.endpoint)) {
        log.publicError("anthropic_title_generation_failed", {LogPublicField::constant("stage", "insecure_transport")});
        co_return std::nullopt;
    }
    std::optional<Json> object;
    try {
        const platform::HttpExchange answer = co_await MeetingProcessingTransport::data(
            anthropicRequest(preparation, std::string(meetingTitleInstruction), transcript, 100, seconds(120)));
        OpenAICompatibleTransport::validateHTTPResponse(answer, kCustomLLMLabel);
        Json parsed = Json::parse(answer.body);
        object = std::move(parsed);
    } catch (...) {
        object.reset();
    }
    if (!object) {
        log.publicError("anthropic_title_generation_failed");
        co_return std::nullopt;
    }
    if (!object->is_object()) {
        log.publicError("anthropic_title_generation_invalid_json_response");
        co_return std::nullopt;
    }
    const std::optional<std::string> text = OpenAICompatibleTransport::extractAnthropicText(*object);
    if (!text) {
        co_return std::nullopt;
    }
    co_return trimmedTitle(*text);
}

}  // namespace tandrel
