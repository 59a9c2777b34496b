#include "TandrelApp/SummaryBackends/OllamaSummaryBackend.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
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

constexpr const char* kOllamaLabel = "Ollama";
constexpr const char* kOllamaDefaultModel = "qwen3.5";

// The chat endpoint of the configured server: the same address the authorization names.
std::optional<std::string> chatEndpoint(const AppConfig& config) {
    return MeetingProcessingAuthorizer::transportEndpoint(config, "ollama", MeetingProcessingOperation::summary);
}

std::string chosenOllamaModel(const AppConfig& config, const std::optional<std::string>& modelOverride = std::nullopt) {
    return Requests::chosenModel(modelOverride, config.ollamaModel).value_or(kOllamaDefaultModel);
}

platform::HttpRequest chatRequest(const std::string& endpoint, const std::string& model, const std::string& system,
                                  const std::string& user, int maxTokens, seconds timeout) {
    const Json body = {{"model", model},
                       {"messages", Json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
                       {"stream", false},
                       {"options", {{"num_predict", maxTokens}}}};
    return Requests::jsonPost(endpoint, timeout, {}, body);
}

// The answer's "message.content" when it is a non-empty string, unchanged.
std::optional<std::string> messageContent(const Json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto message = object.find("message");
    if (message == object.end() || !message->is_object()) {
        return std::nullopt;
    }
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string() || content->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return content->get<std::string>();
}

Task<std::string> sendOllamaChat(std::string endpoint, std::string model, std::string system, std::string user, int maxTokens,
                                 seconds timeout) {
    const platform::HttpExchange answer =
        co_await Requests::send(chatRequest(endpoint, model, system, user, maxTokens, timeout), kOllamaLabel);
    OpenAICompatibleTransport::validateHTTPResponse(answer, kOllamaLabel);
    if (std::optional<std::string> content = messageContent(Requests::parsedAnswer(answer, kOllamaLabel))) {
        co_return *content;
    }
    throw OpenAICompatibleTransport::decodingFailure(kOllamaLabel, answer.body);
}

SummaryError invalidEndpoint() { return SummaryError::server(kOllamaLabel, std::nullopt, "invalid_endpoint"); }

}  // namespace

Task<std::string> OllamaSummaryBackend::exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                                                 std::optional<std::string> modelOverride) const {
    const auto endpoint = chatEndpoint(config);
    if (!endpoint) {
        throw invalidEndpoint();
    }
    co_return co_await sendOllamaChat(*endpoint, chosenOllamaModel(config, modelOverride), std::move(system), std::move(user), maxTokens(purpose),
                                      seconds(300));
}

Task<std::optional<std::string>> OllamaSummaryBackend::generateTitle(std::string transcript, AppConfig config) const {
    const Log& log = Log::summary();
    const auto endpoint = chatEndpoint(config);
    if (!endpoint) {
        log.publicError("ollama_title_generation_invalid_url");
        co_return std::nullopt;
    }
    platform::HttpRequest request =
        chatRequest(*endpoint, chosenOllamaModel(config), std::string(meetingTitleInstruction), transcript, 100, seconds(120));
    std::optional<Json> object;
    try {
        const platform::HttpExchange answer = co_await MeetingProcessingTransport::data(std::move(request));
        OpenAICompatibleTransport::validateHTTPResponse(answer, kOllamaLabel);
        Json parsed = Json::parse(answer.body);
        object = std::move(parsed);
    } catch (...) {
        object.reset();
    }
    if (!object) {
        log.publicError("ollama_title_generation_failed");
        co_return std::nullopt;
    }
    const std::optional<std::string> content = messageContent(*object);
    if (!content) {
        log.publicError("ollama_title_generation_empty_or_invalid_response");
        co_return std::nullopt;
    }
    std::string title = trimmedTitle(*content);
    if (title.empty()) {
        log.publicNotice("ollama_title_generation_trimmed_response_is_empty");
        co_return std::nullopt;
    }
    log.publicNotice("ollama_generated_title");
    co_return title;
}

}  // namespace tandrel
