#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Concurrency/Task.hpp"
#include "Platform/Http/HttpClient.hpp"

namespace tandrel {

// What the summary backends share besides OpenAICompatibleTransport: the key, model and title
// rules, and the chat-completions exchange that the OpenAI chat, OpenRouter, LM Studio and
// custom backends all speak. Stateless; any task.
namespace SummaryBackendRequests {

// The key of a cloud backend: the environment variable when it is set to a non-empty value,
// else the configured key; none when the chosen value is empty. An exported empty variable
// counts as absent, so it never silently disables the key the user configured.
std::optional<std::string> apiKey(std::string_view environmentVariable, const std::string& configuredKey);

// The text trimmed of white space and line breaks; none when nothing is left.
std::optional<std::string> nonBlank(const std::optional<std::string>& text);
// The model a call names: the override when it is not blank, else the configured model when that
// is not blank (both trimmed); none otherwise.
std::optional<std::string> chosenModel(const std::optional<std::string>& modelOverride, const std::string& configured);

// A JSON POST with "Content-Type: application/json" first, then `headers` in order.
platform::HttpRequest jsonPost(const std::string& url, std::chrono::milliseconds timeout,
                               std::vector<std::pair<std::string, std::string>> headers, const nlohmann::json& body);

// The request through the processing transport; every failure passed through
// SummaryError::wrapping for `label`.
Task<platform::HttpExchange> send(platform::HttpRequest request, std::string label);

// The answer as a JSON object: a body that is not JSON is a network failure of `label` (logged
// as the transport's failures are), and a JSON value without usable text the decoding failure.
nlohmann::json parsedAnswer(const platform::HttpExchange& answer, const std::string& label);

struct ChatCompletionsCall {
    std::string endpoint;
    std::string label;
    std::string model;
    std::string system;
    std::string user;
    int maxTokens = 0;
    std::chrono::milliseconds timeout{60'000};
    std::vector<std::pair<std::string, std::string>> extraHeaders;
    // "Authorization: Bearer <key>" when not empty.
    std::string apiKey;
    // Members added to the body (the OpenAI chat request's "reasoning_effort").
    nlohmann::json extraBody = nlohmann::json::object();
};

nlohmann::json chatCompletionsBody(const ChatCompletionsCall& call);

// One chat-completions request: status checked, the first choice's text (trimmed) returned, an
// answer without text the decoding failure. A key is never sent in the clear across a network:
// over plain http to another machine the call fails before anything is sent.
Task<std::string> chatCompletions(ChatCompletionsCall call);

}  // namespace SummaryBackendRequests

}  // namespace tandrel
