#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"

#include <QUrl>

#include <vector>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

CustomLLMFormat customLLMFormatFrom(const std::string& setting) {
    return setting == "anthropic" ? CustomLLMFormat::anthropic : CustomLLMFormat::openai;
}

namespace OpenAICompatibleTransport {
namespace {

using Json = nlohmann::json;

constexpr const char* defaultLMStudioBaseURL = "http://localhost:1234";
constexpr const char* defaultAnthropicMessagesURL = "https://api.anthropic.com/v1/messages";
constexpr const char* defaultOpenAICompatibleURL = "http://localhost:8080/v1/chat/completions";

std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

bool endsWith(const std::vector<std::string>& path, const std::vector<std::string>& tail) {
    return tail.size() <= path.size() && std::equal(tail.rbegin(), tail.rend(), path.rbegin());
}

bool isCompleteEndpointPath(const std::vector<std::string>& path, const std::vector<std::string>& suffix) {
    if (endsWith(path, suffix)) {
        return true;
    }
    if (suffix == std::vector<std::string>{"v1", "chat", "completions"} && endsWith(path, {"chat", "completions"})) {
        return true;
    }
    return suffix == std::vector<std::string>{"v1", "messages"} && path.size() >= 2 && path.back() == "messages";
}

bool isLoopbackHost(const QString& host) {
    const QString lowered = host.toLower();
    return lowered == QStringLiteral("localhost") || lowered == QStringLiteral("127.0.0.1") || lowered == QStringLiteral("::1") ||
           lowered.endsWith(QStringLiteral(".localhost"));
}

std::optional<std::string> nonEmptyTrimmed(const Json& value) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return trimmedWhitespace(value.get_ref<const std::string&>());
}

std::optional<std::string> joinedTextParts(const Json& parts) {
    if (!parts.is_array()) {
        return std::nullopt;
    }
    std::string joined;
    bool any = false;
    for (const Json& part : parts) {
        if (!part.is_object() || part.value("type", Json()) != "text") {
            continue;
        }
        const auto text = part.find("text");
        if (text == part.end() || !text->is_string() || text->get_ref<const std::string&>().empty()) {
            continue;
        }
        if (any) {
            joined.push_back('\n');
        }
        joined += text->get<std::string>();
        any = true;
    }
    if (!any) {
        return std::nullopt;
    }
    return trimmedWhitespace(joined);
}

}  // namespace

std::optional<std::string> resolveEndpointURL(const std::string& base, const std::string& endpointSuffix) {
    QUrl url(QString::fromStdString(trimmedWhitespace(base)), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::nullopt;
    }
    std::vector<std::string> path = segments(url.path(QUrl::FullyEncoded).toStdString());
    const std::vector<std::string> suffix = segments(endpointSuffix);
    if (path.empty()) {
        path = suffix;
    } else if (!suffix.empty() && path.back() == suffix.front()) {
        path.pop_back();
        path.insert(path.end(), suffix.begin(), suffix.end());
    } else if (!isCompleteEndpointPath(path, suffix)) {
        path.insert(path.end(), suffix.begin(), suffix.end());
    }
    std::string joined;
    for (const std::string& part : path) {
        joined += "/" + part;
    }
    url.setPath(QString::fromStdString(joined.empty() ? "/" : joined), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> resolveLMStudioURL(const AppConfig& config) {
    std::string base = trimmedWhitespace(config.lmStudioURL);
    if (base.empty()) {
        base = defaultLMStudioBaseURL;
    }
    return resolveEndpointURL(base, "v1/chat/completions");
}

std::optional<std::string> resolveCustomLLMURL(const AppConfig& config, CustomLLMFormat format) {
    std::string base = trimmedWhitespace(config.customLLMURL);
    if (base.empty()) {
        base = format == CustomLLMFormat::anthropic ? defaultAnthropicMessagesURL : defaultOpenAICompatibleURL;
    }
    return resolveEndpointURL(base, format == CustomLLMFormat::anthropic ? "v1/messages" : "v1/chat/completions");
}

bool allowsBearerCredential(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("https") || (scheme == QStringLiteral("http") && isLoopbackHost(url.host()));
}

void validateHTTPResponse(const platform::HttpExchange& response, const std::string& backend) {
    if (!response.response.isHTTP) {
        return;
    }
    const long status = response.response.statusCode;
    if (status >= 200 && status <= 299) {
        return;
    }
    const SummaryError error = SummaryError::forHTTPResponse(response, backend);
    error.log("http_response", static_cast<std::int64_t>(response.body.size()));
    throw error;
}

std::optional<std::string> extractChatCompletionText(const Json& object) {
    const auto choices = object.find("choices");
    if (choices == object.end() || !choices->is_array() || choices->empty() ||
        !std::all_of(choices->begin(), choices->end(), [](const Json& choice) { return choice.is_object(); })) {
        return std::nullopt;
    }
    const auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object()) {
        return std::nullopt;
    }
    const auto content = message->find("content");
    if (content == message->end()) {
        return std::nullopt;
    }
    if (content->is_string()) {
        return nonEmptyTrimmed(*content);
    }
    if (content->is_array() && std::all_of(content->begin(), content->end(), [](const Json& part) { return part.is_object(); })) {
        return joinedTextParts(*content);
    }
    return std::nullopt;
}

std::optional<std::string> extractOpenAIText(const Json& object) {
    if (const auto outputText = object.find("output_text"); outputText != object.end()) {
        if (const std::optional<std::string> text = nonEmptyTrimmed(*outputText)) {
            return text;
        }
    }
    const auto output = object.find("output");
    if (output == object.end() || !output->is_array()) {
        return std::nullopt;
    }
    for (const Json& item : *output) {
        if (!item.is_object() || item.value("type", Json()) != "message") {
            continue;
        }
        const auto content = item.find("content");
        if (content == item.end() || !content->is_array()) {
            continue;
        }
        for (const Json& part : *content) {
            if (!part.is_object()) {
                continue;
            }
            if (const auto text = part.find("text"); text != part.end()) {
                if (const std::optional<std::string> found = nonEmptyTrimmed(*text)) {
                    return found;
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> extractAnthropicText(const Json& object) {
    const auto content = object.find("content");
    if (content == object.end() || !content->is_array() ||
        !std::all_of(content->begin(), content->end(), [](const Json& block) { return block.is_object(); })) {
        return std::nullopt;
    }
    return joinedTextParts(*content);
}

bool containsErrorEnvelope(const std::string& body) {
    const Json object = Json::parse(body, nullptr, false);
    return !object.is_discarded() && object.is_object() &&
           (object.contains("error") || object.contains("message") || object.contains("detail"));
}

SummaryError decodingFailure(const std::string& backend, const std::string& responseData) {
    const SummaryError error = containsErrorEnvelope(responseData) ? SummaryError::server(backend, std::nullopt, "error_envelope")
                                                                   : SummaryError::decode(backend, "empty_response");
    error.log("decode", static_cast<std::int64_t>(responseData.size()));
    return error;
}

}  // namespace OpenAICompatibleTransport

}  // namespace tandrel
