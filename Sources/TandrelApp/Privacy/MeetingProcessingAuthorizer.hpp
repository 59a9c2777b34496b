#pragma once

#include <optional>
#include <string>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorization.hpp"

namespace tandrel {

// The rules that decide whether language-model work on a meeting may run, with which backend
// and towards which destination: the configured backend resolved to a destination, the
// automatic-notes policy for work nobody asked for, the operations each manual action stands for,
// and a stored consent for exactly the remote destination. Pure functions of the configuration;
// any thread; none of them fails.
class MeetingProcessingAuthorizer {
public:
    MeetingProcessingAuthorizer() = delete;

    struct ResolvedDestination {
        std::string backendID;
        MeetingProcessingDestination destination;
        std::optional<MeetingProcessingOrigin> transportOrigin;

        bool operator==(const ResolvedDestination&) const = default;
    };

    // The fixed endpoints of the cloud backends (and Ollama's default server), shared with them.
    static constexpr const char* chatGPTWhamURL = "https://chatgpt.com/backend-api/wham/responses";
    static constexpr const char* openAIResponsesURL = "https://api.openai.com/v1/responses";
    static constexpr const char* openAIChatCompletionsURL = "https://api.openai.com/v1/chat/completions";
    static constexpr const char* openRouterURL = "https://openrouter.ai/api/v1/chat/completions";
    static constexpr const char* defaultOllamaBaseURL = "http://localhost:11434";

    static MeetingProcessingAuthorizationDecision authorize(const MeetingProcessingRequest& request, const AppConfig& config);

    // The configured backend (empty means "chatgpt"; lowercased, not trimmed; an unlisted id is
    // "openai") and where it sends meeting content.
    static ResolvedDestination destination(const AppConfig& config);
    // The address that destination is decided by (none for in-process backends and for an
    // address that does not parse): what a consent fingerprint names.
    static std::optional<std::string> destinationURL(const AppConfig& config);

    // The one address a request of `operation` to `backendID` (compared exactly) may go to.
    static std::optional<std::string> transportEndpoint(const AppConfig& config, const std::string& backendID,
                                                        MeetingProcessingOperation operation);

private:
    static bool manualTriggerSupports(MeetingProcessingTrigger trigger, MeetingProcessingOperation operation);
    static bool remoteConsentAllows(const MeetingProcessingRequest& request, const AppConfig& config,
                                    const ResolvedDestination& resolved);
};

}  // namespace tandrel
