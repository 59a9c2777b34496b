#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"
#include "TandrelApp/Summaries/SummaryBackendAdapter.hpp"

namespace tandrel {

// The summary backend "chatgpt": the signed-in ChatGPT account's streamed responses endpoint,
// signed with the account's access token. Besides its id it holds how to reach the process's
// sign-in manager, which lives on the main thread; every call asks it for a valid token anew.
class ChatGPTSummaryBackend final : public SummaryBackendAdapter {
public:
    // A valid access token and account id; throws the sign-in manager's error.
    using AccessTokenSource = std::function<Task<ChatGPTAuthManager::AccessToken>()>;

    explicit ChatGPTSummaryBackend(AccessTokenSource accessToken, std::string backendID = "chatgpt")
        : id_(std::move(backendID)), accessToken_(std::move(accessToken)) {}

    // The manager's token, asked for on `mainExecutor`; notAuthenticated once the manager is gone.
    static AccessTokenSource managerTokenSource(Executor& mainExecutor, std::weak_ptr<ChatGPTAuthManager> manager);

    std::string id() const override { return id_; }
    Task<std::string> summarize(std::string transcript, std::string meetingTitle, std::optional<std::string> existingNotes,
                                std::optional<std::string> manualNotes, AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                std::optional<std::string> visualContext) const override;
    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;
    Task<std::string> sendChat(std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;

    static nlohmann::json whamRequestBody(const std::string& model, const std::string& instructions, const std::string& userPrompt,
                                          const std::optional<std::string>& reasoningEffort);
    // The streamed answer's text: deltas appended, a non-empty "output_text" replacing what came
    // before, reading ended by "[DONE]"; trimmed, possibly empty.
    static std::string collectedStreamText(const std::string& stream);

private:
    Task<std::string> callWHAM(std::string systemPrompt, std::string userPrompt, std::string model,
                               std::optional<std::string> reasoningEffort) const;

    std::string id_;
    AccessTokenSource accessToken_;
};

}  // namespace tandrel
