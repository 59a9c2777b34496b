#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"

#include <stdexcept>

#include "Platform/System/ProcessEnvironment.hpp"
#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Summaries/MeetingProcessingTransport.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::SummaryBackendRequests {

namespace {

using Json = nlohmann::json;

}  // namespace

std::optional<std::string> apiKey(std::string_view environmentVariable, const std::string& configuredKey) {
    const std::optional<std::string> fromEnvironment = platform::environmentValue(environmentVariable);
    const std::string& chosen = fromEnvironment && !fromEnvironment->empty() ? *fromEnvironment : configuredKey;
    if (chosen.empty()) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<std::string> nonBlank(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    std::string trimmed = trimmedWhitespace(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<std::string> chosenModel(const std::optional<std::string>& modelOverride, const std::string& configured) {
    if (std::optional<std::string> chosen = nonBlank(modelOverride)) {
        return chosen;
    }
    return nonBlank(configured);
}

platform::HttpRequest jsonPost(const std::string& url, std::chrono::milliseconds timeout,
                               std::vector<std::pair<std::string, std::string>> headers, const Json& body) {
    platform::HttpRequest request(url);
    request.timeout = timeout;
    request.headers.emplace_back("Content-Type", "application/json");
    for (auto& header : headers) {
        request.headers.push_back(std::move(header));
    }
    request.body = body.dump();
    return request;
}

Task<platform::HttpExchange> send(platform::HttpRequest request, std::string label) {
    std::exception_ptr failure;
    try {
        co_return co_await MeetingProcessingTransport::data(std::move(request));
    } catch (...) {
        failure = SummaryError::wrapping(std::current_exception(), label);
    }
    std::rethrow_exception(failure);
}

Json parsedAnswer(const platform::HttpExchange& answer, const std::string& label) {
    Json object = Json::parse(answer.body, nullptr, false);
    if (object.is_discarded()) {
        std::rethrow_exception(
            SummaryError::wrapping(std::make_exception_ptr(std::runtime_error("the answer is not JSON")), label));
    }
    return object;
}

Json chatCompletionsBody(const ChatCompletionsCall& call) {
    Json body = {{"model", call.model},
                 {"messages", Json::array({{{"role", "system"}, {"content", call.system}}, {{"role", "user"}, {"content", call.user}}})}};
    body[OpenAICompatibleTransport::tokenLimitKey(call.endpoint)] = call.maxTokens;
    for (const auto& [key, value] : call.extraBody.items()) {
        body[key] = value;
    }
    return body;
}

Task<std::string> chatCompletions(ChatCompletionsCall call) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!call.apiKey.empty()) {
        if (!OpenAICompatibleTransport::allowsBearerCredential(call.endpoint)) {
            const SummaryError refused = SummaryError::server(call.label, std::nullopt, "insecure_transport");
            refused.log("insecure_transport", std::nullopt);
            throw refused;
        }
        headers.emplace_back("Authorization", "Bearer " + call.apiKey);
    }
    for (const auto& header : call.extraHeaders) {
        headers.push_back(header);
    }
    platform::HttpRequest request = jsonPost(call.endpoint, call.timeout, std::move(headers), chatCompletionsBody(call));
    const platform::HttpExchange answer = co_await send(std::move(request), call.label);
    OpenAICompatibleTransport::validateHTTPResponse(answer, call.label);
    const Json object = parsedAnswer(answer, call.label);
    if (object.is_object()) {
        if (std::optional<std::string> text = OpenAICompatibleTransport::extractChatCompletionText(object); text && !text->empty()) {
            co_return *text;
        }
    }
    throw OpenAICompatibleTransport::decodingFailure(call.label, answer.body);
}

}  // namespace tandrel::SummaryBackendRequests
