#include "TandrelApp/SummaryBackends/ChatGPTSummaryBackend.hpp"

#include <chrono>

#include "TandrelApp/CloudLLMAccess/ChatGPTAuthError.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Configuration/SummaryReasoningEffort.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/MeetingProcessingTransport.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/SummaryBackends/ServerSentEventReader.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendRequests.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;
namespace Requests = SummaryBackendRequests;

constexpr const char* kChatGPTLabel = "ChatGPT";
constexpr const char* kChatGPTDefaultModel = "gpt-5.5";

std::string chosenChatGPTModel(const AppConfig& config, const std::optional<std::string>& modelOverride = std::nullopt) {
    if (auto chosen = Requests::nonBlank(modelOverride)) {
        return *chosen;
    }
    return config.chatGPTModel.empty() ? std::string(kChatGPTDefaultModel) : config.chatGPTModel;
}

std::optional<std::string> chatGPTEffortWireValue(const AppConfig& config, const std::string& model) {
    return reasoningEffortWireValue(displayedReasoningEffort(config.chatGPTReasoningEffort), model);
}

Task<ChatGPTAuthManager::AccessToken> managerToken(Executor* mainExecutor, std::weak_ptr<ChatGPTAuthManager> weakManager) {
    co_await mainExecutor->schedule();
    const std::shared_ptr<ChatGPTAuthManager> manager = weakManager.lock();
    if (!manager) {
        throw ChatGPTAuthError::notAuthenticated();
    }
    co_return co_await manager->validAccessToken();
}

}  // namespace

ChatGPTSummaryBackend::AccessTokenSource ChatGPTSummaryBackend::managerTokenSource(Executor& mainExecutor,
                                                                                    std::weak_ptr<ChatGPTAuthManager> manager) {
    return [executor = &mainExecutor, manager = std::move(manager)] { return managerToken(executor, manager); };
}

Json ChatGPTSummaryBackend::whamRequestBody(const std::string& model, const std::string& instructions, const std::string& userPrompt,
                                            const std::optional<std::string>& reasoningEffort) {
    Json body = {{"model", model},
                 {"store", false},
                 {"stream", true},
                 {"instructions", instructions},
                 {"input", Json::array({{{"role", "user"}, {"content", Json::array({{{"type", "input_text"}, {"text", userPrompt}}})}}})}};
    if (reasoningEffort) {
        body["reasoning"] = {{"effort", *reasoningEffort}};
    }
    return body;
}

namespace {

// The answer's text as its events arrive: deltas appended, a non-empty "output_text" replacing
// what came before. Only the text and the reader's unfinished line are kept.
class StreamCollector {
public:
    StreamCollector() : reader_([this](std::string_view payload) { event(payload); }) {}
    StreamCollector(const StreamCollector&) = delete;
    StreamCollector& operator=(const StreamCollector&) = delete;

    // False once "[DONE]" was read: nothing after it is wanted.
    bool feed(std::string_view chunk) { return reader_.feed(chunk); }
    std::string finish() {
        reader_.finish();
        return trimmedWhitespace(collected_);
    }

private:
    void event(std::string_view payload) {
        const Json event = Json::parse(payload, nullptr, false);
        if (event.is_discarded() || !event.is_object()) {
            return;
        }
        if (const auto outputText = event.find("output_text");
            outputText != event.end() && outputText->is_string() && !outputText->get_ref<const std::string&>().empty()) {
            collected_ = outputText->get<std::string>();
        }
        const auto type = event.find("type");
        const auto delta = event.find("delta");
        if (type != event.end() && type->is_string() && *type == "response.output_text.delta" && delta != event.end() &&
            delta->is_string()) {
            collected_ += delta->get_ref<const std::string&>();
        }
    }

    std::string collected_;
    ServerSentEventReader reader_;
};

}  // namespace

std::string ChatGPTSummaryBackend::collectedStreamText(const std::string& stream) {
    StreamCollector collector;
    collector.feed(stream);
    return collector.finish();
}

Task<std::string> ChatGPTSummaryBackend::callWHAM(std::string systemPrompt, std::string userPrompt, std::string model,
                                                  std::optional<std::string> reasoningEffort) const {
    const ChatGPTAuthManager::AccessToken token = co_await accessToken_();
    std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "Bearer " + token.token}};
    if (!token.accountId.empty()) {
        headers.emplace_back("ChatGPT-Account-Id", token.accountId);
    }
    platform::HttpRequest request =
        Requests::jsonPost(MeetingProcessingAuthorizer::chatGPTWhamURL, std::chrono::seconds(60), std::move(headers),
                           whamRequestBody(model, systemPrompt, userPrompt, reasoningEffort));
    // Both run on the transport's thread while this task waits, one after the other.
    std::optional<platform::HttpExchange> head;
    bool streamed = false;
    std::int64_t refusedBytes = 0;
    StreamCollector collector;
    platform::HttpStreamReceiver receiver{[&](const platform::HttpExchange& answer) {
                                              head = answer;
                                              streamed = answer.response.isHTTP && answer.response.statusCode == 200;
                                          },
                                          [&](std::string_view chunk) {
                                              if (streamed) {
                                                  return collector.feed(chunk);
                                              }
                                              // The body of a refused request may echo the request; only its size is kept.
                                              refusedBytes += static_cast<std::int64_t>(chunk.size());
                                              return true;
                                          }};
    co_await MeetingProcessingTransport::bytes(std::move(request), std::move(receiver));
    if (streamed) {
        std::string text = collector.finish();
        Log::summary().publicNotice("chatgpt_wham_collected");
        co_return text;
    }
    const SummaryError error = head && head->response.isHTTP ? SummaryError::forHTTPResponse(*head, kChatGPTLabel)
                                                             : SummaryError::server(kChatGPTLabel, std::nullopt, "invalid_http_response");
    error.log("wham_http", refusedBytes);
    throw error;
}

Task<std::string> ChatGPTSummaryBackend::summarize(std::string transcript, std::string meetingTitle,
                                                   std::optional<std::string> existingNotes, std::optional<std::string> manualNotes,
                                                   AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                                   std::optional<std::string> visualContext) const {
    std::string system = MeetingSummaryClient::summaryInstructions(templateSnapshot, existingNotes, manualNotes);
    std::string user = MeetingSummaryClient::summaryUserPrompt(transcript, meetingTitle, existingNotes, manualNotes, visualContext, true);
    const std::string chosen = chosenChatGPTModel(config);
    std::exception_ptr failure;
    try {
        std::string text = co_await callWHAM(std::move(system), std::move(user), chosen, chatGPTEffortWireValue(config, chosen));
        if (!text.empty()) {
            co_return text;
        }
        failure = std::make_exception_ptr(SummaryError::decode(kChatGPTLabel, "empty response"));
    } catch (...) {
        failure = std::current_exception();
    }
    Log::summary().publicError("chatgpt_summarization_failed");
    std::rethrow_exception(SummaryError::wrapping(failure, kChatGPTLabel));
}

Task<std::string> ChatGPTSummaryBackend::sendChat(std::string system, std::string user, AppConfig config,
                                                  std::optional<std::string> modelOverride) const {
    const std::string chosen = chosenChatGPTModel(config, modelOverride);
    std::exception_ptr failure;
    try {
        std::string text = co_await callWHAM(std::move(system), std::move(user), chosen, chatGPTEffortWireValue(config, chosen));
        if (!text.empty()) {
            co_return text;
        }
        failure = std::make_exception_ptr(SummaryError::decode(kChatGPTLabel, "empty response"));
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(SummaryError::wrapping(failure, kChatGPTLabel));
}

Task<std::optional<std::string>> ChatGPTSummaryBackend::generateTitle(std::string transcript, AppConfig config) const {
    std::optional<std::string> title;
    try {
        title = trimmedTitle(co_await callWHAM(std::string(meetingTitleInstruction), std::move(transcript), chosenChatGPTModel(config),
                                                         std::nullopt));
    } catch (...) {
        title.reset();
    }
    if (!title) {
        Log::summary().publicError("chatgpt_title_generation_failed");
        co_return std::nullopt;
    }
    Log::summary().publicNotice("chatgpt_generated_title");
    co_return title;
}

}  // namespace tandrel
