#include "TandrelApp/Privacy/MeetingEgressDestination.hpp"

#include <string_view>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

// The lowercase host of an http(s) URL, or none.
std::optional<std::string> httpHost(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = asciiLowercased(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    std::string host;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = asciiLowercased(authority.substr(1, close - 1));
    } else {
        host = asciiLowercased(authority.substr(0, authority.find(':')));
    }
    if (host.empty()) {
        return std::nullopt;
    }
    return host;
}

MeetingEgressDestination classified(std::string backendID, std::optional<std::string> url, std::string wireFormat) {
    MeetingEgressDestination destination{std::move(backendID), MeetingEgressDestination::Kind::unknown, std::move(url),
                                         std::move(wireFormat)};
    if (const auto host = destination.url ? httpHost(*destination.url) : std::nullopt) {
        const bool loopback = *host == "localhost" || *host == "127.0.0.1" || *host == "::1";
        destination.kind = loopback ? MeetingEgressDestination::Kind::loopback : MeetingEgressDestination::Kind::remote;
    }
    return destination;
}

std::string withSuffix(std::string base, std::string_view suffix) {
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    return base + std::string(suffix);
}

}  // namespace

MeetingEgressDestination MeetingEgressDestination::resolve(const AppConfig& config) {
    const std::string id = config.meetingSummaryBackend.empty() ? "chatgpt" : asciiLowercased(config.meetingSummaryBackend);
    if (id == "local_llm" || id == "apple_intelligence") {
        return {id, Kind::inProcessLocal, std::nullopt, {}};
    }
    if (id == "chatgpt") {
        return classified(id, chatGPTResponsesURL, "wham-responses-v1");
    }
    if (id == "openrouter") {
        return classified(id, openRouterChatURL, "openai-chat-completions-v1");
    }
    if (id == "ollama") {
        const std::string base = trimmedWhitespace(config.ollamaURL);
        return classified(id, base.empty() ? std::string("http://localhost:11434") : base, "ollama-chat-v1");
    }
    if (id == "lmstudio") {
        const std::string base = trimmedWhitespace(config.lmStudioURL);
        return classified(id, withSuffix(base.empty() ? std::string("http://localhost:1234") : base, "v1/chat/completions"),
                          "openai-chat-completions-v1");
    }
    if (id == "custom_llm") {
        const bool anthropic = config.customLLMFormat == "anthropic";
        const std::string base = trimmedWhitespace(config.customLLMURL);
        auto destination = classified(id, base.empty() ? std::nullopt : std::optional(withSuffix(base, anthropic ? "v1/messages" : "v1/chat/completions")),
                                      anthropic ? "anthropic-messages-v1" : "openai-chat-completions-v1");
        return destination;
    }
    return classified("openai", openAIResponsesURL, "openai-responses-v1");
}

}  // namespace tandrel
