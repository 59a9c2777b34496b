#pragma once

#include <optional>
#include <string>

#include "TandrelApp/Configuration/AppConfig.hpp"

namespace tandrel {

// Where the configured meeting backend sends meeting content, as far as consent needs to know:
// the backend id, the URL of its destination, whether that is inside the application, on this
// machine's loopback interface, elsewhere or unknown, and the wire format it speaks there.
// Pure; any thread.
struct MeetingEgressDestination {
    enum class Kind { inProcessLocal, loopback, remote, unknown };

    std::string backendID;
    Kind kind = Kind::unknown;
    std::optional<std::string> url;
    std::string wireFormat;

    // The configured backend's destination: an empty id means "chatgpt", the id is lowercased but
    // not trimmed, and an id that names no backend means "openai". Hosts "localhost",
    // "127.0.0.1" and "::1" are loopback; every other host is remote; a URL without an http(s)
    // scheme and a host is unknown, and so is a custom backend without an address.
    static MeetingEgressDestination resolve(const AppConfig& config);

    // The fixed cloud endpoints.
    static constexpr const char* chatGPTResponsesURL = "https://chatgpt.com/backend-api/wham/responses";
    static constexpr const char* openAIResponsesURL = "https://api.openai.com/v1/responses";
    static constexpr const char* openRouterChatURL = "https://openrouter.ai/api/v1/chat/completions";
};

}  // namespace tandrel
