#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"

#include <nlohmann/json.hpp>

#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelApp/Summaries/MeetingProcessingTransport.hpp"
#include "TandrelCore/Foundation/URL.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "TandrelCore/Foundation/ICUText.hpp"

namespace tandrel::OpenAICompatibleTransport {

namespace {

using Json = nlohmann::json;

// The OpenAI API's host name: its newer models take "max_completion_tokens".
constexpr std::string_view openAIAPIDomain = "api.openai.com";

bool namesOpenAIAPI(const std::string& url) {
    const auto parsed = URL::fromString(url);
    const auto host = parsed ? parsed->host() : std::nullopt;
    return host && asciiLowercased(*host).find(openAIAPIDomain) != std::string::npos;
}

std::int64_t utf16Length(const std::string& text) { return icuString(text).length(); }

}  // namespace

const char* tokenLimitKey(const std::string& url) { return namesOpenAIAPI(url) ? "max_completion_tokens" : "max_tokens"; }

Task<std::optional<std::string>> generateTitle(std::string url, std::string apiKey, std::string model, std::string systemPrompt,
                                               std::string userPrompt, std::optional<int> maxTokens,
                                               std::map<std::string, std::string> extraHeaders,
                                               std::optional<std::chrono::milliseconds> timeout) {
    const Log& log = Log::summary();
    if (!apiKey.empty() && !allowsBearerCredential(url)) {
        log.publicError("title_generation_failed", {LogPublicField::constant("stage", "insecure_transport")});
        co_return std::nullopt;
    }
    Json body = {{"model", model},
                 {"messages", Json::array({{{"role", "system"}, {"content", systemPrompt}}, {{"role", "user"}, {"content", userPrompt}}})}};
    if (maxTokens) {
        body[tokenLimitKey(url)] = *maxTokens;
    }
    platform::HttpRequest request(url);
    request.timeout = timeout.value_or(std::chrono::milliseconds(60'000));
    std::map<std::string, std::string> headers = {{"Content-Type", "application/json"}};
    if (!apiKey.empty()) {
        headers["Authorization"] = "Bearer " + apiKey;
    }
    for (const auto& [name, value] : extraHeaders) {
        headers[name] = value;
    }
    for (const auto& [name, value] : headers) {
        request.headers.emplace_back(name, value);
    }
    request.body = body.dump();

    std::optional<platform::HttpExchange> answer;
    try {
        answer = co_await MeetingProcessingTransport::data(std::move(request));
    } catch (...) {
        answer.reset();
    }
    if (!answer) {
        log.publicError("title_generation_failed");
        co_return std::nullopt;
    }
    const Json object = Json::parse(answer->body, nullptr, false);
    const auto responseBytes = static_cast<std::int64_t>(answer->body.size());
    if (object.is_discarded()) {
        log.publicError("title_generation_failed");
        co_return std::nullopt;
    }
    if (!object.is_object()) {
        log.publicError("title_generation_invalid_json_response");
        co_return std::nullopt;
    }
    if (object.contains("error")) {
        log.publicError("title_generation_failed", {LogPublicField::constant("stage", "response"), LogPublicField::constant("kind", "server"),
                                                    LogPublicField::bytes("response_bytes", responseBytes)});
        co_return std::nullopt;
    }
    std::optional<std::string> text = extractChatCompletionText(object);
    if (!text) {
        text = extractOpenAIText(object);
    }
    if (!text) {
        log.publicNotice("title_generation_empty", {LogPublicField::bytes("response_bytes", responseBytes)});
        log.publicNotice("title_generation_completed", {LogPublicField::count("characters", 0), LogPublicField::flag("empty", true)});
        co_return std::nullopt;
    }
    const std::string title = trimmedTitle(*text);
    log.publicNotice("title_generation_completed",
                     {LogPublicField::count("characters", utf16Length(title)), LogPublicField::flag("empty", title.empty())});
    co_return title;
}

}  // namespace tandrel::OpenAICompatibleTransport

namespace tandrel {

std::string trimmedTitle(const std::string& answer) {
    return trimmedBy(answer, [](char32_t character) {
        return character == '"' || u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_WHITE_SPACE) != 0;
    });
}

}  // namespace tandrel
