#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/Http/HttpClient.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"

namespace tandrel {

// The protocol of the custom language-model server: "anthropic" is Anthropic Messages, anything
// else the OpenAI chat-completions format.
enum class CustomLLMFormat { openai, anthropic };
CustomLLMFormat customLLMFormatFrom(const std::string& setting);

// The helpers every summary backend shares: endpoint resolution, status checks, answer text from the
// three response formats, error bodies and title generation. Stateless; any thread.
namespace OpenAICompatibleTransport {

// The configured LM Studio address (http on the loopback host, port 1234, when empty) as its
// chat-completions endpoint; nothing for an address without scheme or host.
std::optional<std::string> resolveLMStudioURL(const AppConfig& config);
std::optional<std::string> resolveCustomLLMURL(const AppConfig& config, CustomLLMFormat format);
std::optional<std::string> resolveEndpointURL(const std::string& base, const std::string& endpointSuffix);

// Whether a bearer credential may be sent to the address: https anywhere, plain http only to this
// machine, so that a key never crosses a network in the clear.
bool allowsBearerCredential(const std::string& url);

// Throws (and logs) the mapped SummaryError for a status outside 200-299.
void validateHTTPResponse(const platform::HttpExchange& response, const std::string& backend);

std::optional<std::string> extractChatCompletionText(const nlohmann::json& object);
std::optional<std::string> extractOpenAIText(const nlohmann::json& object);
std::optional<std::string> extractAnthropicText(const nlohmann::json& object);
// A JSON object with an "error", "message" or "detail" key.
bool containsErrorEnvelope(const std::string& body);
// server "error_envelope" for an error body, else decode "empty_response"; logged, returned.
SummaryError decodingFailure(const std::string& backend, const std::string& responseData);

}  // namespace OpenAICompatibleTransport

}  // namespace tandrel
