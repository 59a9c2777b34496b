#include "Support/SummaryStandIns.hpp"

#include <nlohmann/json.hpp>

#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelApp/Summaries/MeetingProcessingTransport.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"

namespace tandrel::testing {

Task<std::string> StandInChatBackend::exchange(std::string system, std::string user, AppConfig config, bool notes) const {
    const auto url = MeetingProcessingAuthorizer::transportEndpoint(
        config, id_, notes ? MeetingProcessingOperation::summary : MeetingProcessingOperation::cleanup);
    platform::HttpRequest request(url.value_or(""));
    request.headers = {{"Content-Type", "application/json"}};
    request.body = nlohmann::json{{"model", "stand-in"},
                                  {"messages", {{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}}}}
                       .dump();
    platform::HttpExchange answer;
    try {
        answer = co_await MeetingProcessingTransport::data(std::move(request));
    } catch (...) {
        std::rethrow_exception(SummaryError::wrapping(std::current_exception(), label_));
    }
    OpenAICompatibleTransport::validateHTTPResponse(answer, label_);
    const auto text = OpenAICompatibleTransport::extractChatCompletionText(nlohmann::json::parse(answer.body, nullptr, false));
    if (!text) {
        throw OpenAICompatibleTransport::decodingFailure(label_, answer.body);
    }
    co_return *text;
}

Task<std::string> StandInChatBackend::summarize(std::string transcript, std::string meetingTitle, std::optional<std::string> existingNotes,
                                                std::optional<std::string> manualNotes, AppConfig config,
                                                MeetingTemplateSnapshot templateSnapshot, std::optional<std::string> visualContext) const {
    std::string system = MeetingSummaryClient::summaryInstructions(templateSnapshot, existingNotes, manualNotes);
    std::string user = MeetingSummaryClient::summaryUserPrompt(transcript, meetingTitle, existingNotes, manualNotes, visualContext, true);
    co_return co_await exchange(std::move(system), std::move(user), std::move(config), true);
}

Task<std::optional<std::string>> StandInChatBackend::generateTitle(std::string, AppConfig) const { co_return std::nullopt; }

Task<std::string> StandInChatBackend::sendChat(std::string system, std::string user, AppConfig config, std::optional<std::string>) const {
    co_return co_await exchange(std::move(system), std::move(user), std::move(config), false);
}

Task<std::string> StandInLocalBackend::summarize(std::string, std::string, std::optional<std::string>, std::optional<std::string>, AppConfig,
                                                 MeetingTemplateSnapshot, std::optional<std::string>) const {
    ++calls;
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return notes_;
}

Task<std::optional<std::string>> StandInLocalBackend::generateTitle(std::string, AppConfig) const {
    ++calls;
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return title;
}

Task<std::string> StandInLocalBackend::sendChat(std::string, std::string user, AppConfig, std::optional<std::string>) const {
    ++calls;
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return user;
}

}  // namespace tandrel::testing
