#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "Concurrency/Task.hpp"

namespace tandrel::OpenAICompatibleTransport {

// The token-limit member of a chat-completions body: "max_completion_tokens" for the OpenAI API's
// host, "max_tokens" for any other host or an address without one.
const char* tokenLimitKey(const std::string& url);

// A meeting title over a chat-completions endpoint, sent through the processing transport under
// the authorization of the running task. Never fails: nothing on any failure, each one logged.
Task<std::optional<std::string>> generateTitle(std::string url, std::string apiKey, std::string model, std::string systemPrompt,
                                               std::string userPrompt, std::optional<int> maxTokens,
                                               std::map<std::string, std::string> extraHeaders,
                                               std::optional<std::chrono::milliseconds> timeout);

}  // namespace tandrel::OpenAICompatibleTransport

namespace tandrel {

// A title answer trimmed of white space, line breaks and double quotes at both ends.
std::string trimmedTitle(const std::string& answer);

}  // namespace tandrel
