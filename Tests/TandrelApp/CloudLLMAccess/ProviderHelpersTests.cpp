#include <gtest/gtest.h>

#include <thread>

#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "Platform/Http/HttpTransportError.hpp"
#include "TandrelApp/CloudLLMAccess/OpenAICompatibleTransport.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using Json = nlohmann::json;
namespace T = OpenAICompatibleTransport;

platform::HttpExchange answer(long status, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {}) {
    platform::HttpExchange exchange;
    exchange.response.statusCode = status;
    exchange.body = std::move(body);
    exchange.headers = std::move(headers);
    return exchange;
}

TEST(ProviderEndpoints, ResolveBaseAddressesToTheirEndpoints) {
    struct Case {
        std::string base;
        std::string suffix;
        std::optional<std::string> resolved;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9", "v1/chat/completions", "http://127.0.0.1:9/v1/chat/completions"},
        {"http://127.0.0.1:9/", "v1/chat/completions", "http://127.0.0.1:9/v1/chat/completions"},
        {"http://h:9/v1", "v1/chat/completions", "http://h:9/v1/chat/completions"},
        {"http://h:9/api", "v1/chat/completions", "http://h:9/api/v1/chat/completions"},
        {"http://h:9/v1/chat/completions", "v1/chat/completions", "http://h:9/v1/chat/completions"},
        {"http://h:9/openai/chat/completions", "v1/chat/completions", "http://h:9/openai/chat/completions"},
        {"http://h:9//v1///", "v1/chat/completions", "http://h:9/v1/chat/completions"},
        {"https://h/v1/messages", "v1/messages", "https://h/v1/messages"},
        {"https://h/proxy/messages", "v1/messages", "https://h/proxy/messages"},
        {"https://h/proxy?key=1", "v1/messages", "https://h/proxy/v1/messages?key=1"},
        {"  https://h/proxy  ", "v1/messages", "https://h/proxy/v1/messages"},
        {"localhost:1234", "v1/chat/completions", std::nullopt},
        {"not a url", "v1/chat/completions", std::nullopt},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(T::resolveEndpointURL(entry.base, entry.suffix), entry.resolved) << entry.base;
    }
    AppConfig config;
    config.lmStudioURL = "  ";
    EXPECT_EQ(T::resolveLMStudioURL(config), "http://localhost:1234/v1/chat/completions");
    config.customLLMURL = "";
    EXPECT_EQ(T::resolveCustomLLMURL(config, CustomLLMFormat::anthropic), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(T::resolveCustomLLMURL(config, CustomLLMFormat::openai), "http://localhost:8080/v1/chat/completions");
    EXPECT_EQ(customLLMFormatFrom("anthropic"), CustomLLMFormat::anthropic);
    EXPECT_EQ(customLLMFormatFrom("Anthropic"), CustomLLMFormat::openai);
}

TEST(ProviderEndpoints, BearerCredentialsTravelOnlyEncryptedOrOnThisMachine) {
    EXPECT_TRUE(T::allowsBearerCredential("https://api.example.com/v1"));
    EXPECT_TRUE(T::allowsBearerCredential("http://localhost:1234/v1"));
    EXPECT_TRUE(T::allowsBearerCredential("http://127.0.0.1:8080/v1"));
    EXPECT_TRUE(T::allowsBearerCredential("http://[::1]:8080/v1"));
    EXPECT_FALSE(T::allowsBearerCredential("http://192.168.1.5:8080/v1"));
    EXPECT_FALSE(T::allowsBearerCredential("http://llm.example.com/v1"));
    EXPECT_FALSE(T::allowsBearerCredential("ftp://localhost/v1"));
}

TEST(SummaryError, MapsStatusesAndTellsTheUserWhatToDo) {
    EXPECT_EQ(SummaryError::forHTTPResponse(answer(403), "OpenAI").errorCase(), SummaryError::Case::auth);
    EXPECT_EQ(SummaryError::forHTTPResponse(answer(401), "OpenAI").description(),
              "OpenAI rejected the request \u2014 check the API key in Settings.");
    for (const long status : {404L, 500L, 302L}) {
        const SummaryError error = SummaryError::forHTTPResponse(answer(status), "Custom LLM");
        EXPECT_EQ(error.errorCase(), SummaryError::Case::server);
        EXPECT_EQ(error.statusCode(), status);
    }
    EXPECT_EQ(SummaryError::forHTTPResponse(answer(500), "custom llm").description(),
              "Custom LLM could not generate meeting notes. Status 500. The selected model may be unavailable or retired.");
    EXPECT_EQ(SummaryError::forHTTPResponse(answer(429, "", {{"retry-after", "120"}}), "OpenRouter").description(),
              "OpenRouter is rate-limiting requests. Retry in about 120s.");
    EXPECT_EQ(SummaryError::forHTTPResponse(answer(429, "", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}), "x").description(),
              "Summary provider is rate-limiting requests. Try again shortly.");
    EXPECT_EQ(SummaryError::rateLimit("LM Studio", 12.5, "rate_limited").description(),
              "LM Studio is rate-limiting requests. Retry in about 13s.");
    EXPECT_EQ(SummaryError::rateLimit("LM Studio", 1e300, "rate_limited").description(),
              "LM Studio is rate-limiting requests. Try again shortly.");
    EXPECT_NO_THROW(T::validateHTTPResponse(answer(204), "OpenAI"));
    testing::StandardErrorCapture capture;
    EXPECT_THROW(T::validateHTTPResponse(answer(500, "oops"), "OpenAI"), SummaryError);
    EXPECT_NE(capture.finish().find("provider_request_failed backend=openai stage=http_response kind=server response_bytes=4 status=500"),
              std::string::npos);
}

TEST(SummaryError, WrapsOnlyWhatIsNotAlreadyTheProvidersOrThePrivacyGatewaysError) {
    testing::StandardErrorCapture capture;
    const auto privacy = std::make_exception_ptr(CloudEgressPrivacyError(CloudEgressPrivacyError::Code::inferenceFailed));
    EXPECT_EQ(SummaryError::wrapping(privacy, "OpenAI"), privacy);
    const auto summary = std::make_exception_ptr(SummaryError::decode("OpenAI", "empty_response"));
    EXPECT_EQ(SummaryError::wrapping(summary, "OpenAI"), summary);
    EXPECT_EQ(capture.finish().find("provider_request_failed"), std::string::npos);

    testing::StandardErrorCapture wrappedCapture;
    const auto wrapped = SummaryError::wrapping(std::make_exception_ptr(platform::HttpTransportError(7, "http://h", "refused")), "Ollama");
    try {
        std::rethrow_exception(wrapped);
    } catch (const SummaryError& error) {
        EXPECT_EQ(error.errorCase(), SummaryError::Case::network);
        EXPECT_EQ(error.description(),
                  "Ollama could not be reached while generating meeting notes. Check the network connection and try again.");
    }
    EXPECT_NE(wrappedCapture.finish().find("backend=ollama stage=transport kind=network domain=url_loading error_code=7"),
              std::string::npos);
}

TEST(ProviderAnswers, TextComesOutOfEachFormat) {
    EXPECT_EQ(T::extractChatCompletionText(Json::parse(R"({"choices":[{"message":{"content":"  Hi \n"}}]})")), "Hi");
    EXPECT_EQ(T::extractChatCompletionText(Json::parse(R"({"choices":[{"message":{"content":"   "}}]})")), "");
    EXPECT_EQ(T::extractChatCompletionText(Json::parse(
                  R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"type":"image_url","image_url":{}},{"type":"text","text":"b"}]}}]})")),
              "a\nb");
    EXPECT_FALSE(T::extractChatCompletionText(Json::parse(R"({"choices":[]})")));
    EXPECT_FALSE(T::extractChatCompletionText(Json::parse(R"({"choices":[{"message":{"content":[{"type":"image_url"}]}}]})")));
    EXPECT_EQ(T::extractOpenAIText(Json::parse(R"({"output_text":"  ","output":[{"type":"message","content":[{"text":"x"}]}]})")), "");
    EXPECT_EQ(T::extractOpenAIText(Json::parse(R"({"output":[{"type":"reasoning"},{"type":"message","content":[{"text":""},{"text":" y "}]}]})")),
              "y");
    EXPECT_EQ(T::extractAnthropicText(Json::parse(R"({"content":[{"type":"text","text":"one"},{"type":"tool_use"},{"type":"text","text":"two"}]})")),
              "one\ntwo");
    EXPECT_FALSE(T::extractAnthropicText(Json::parse(R"({"content":"x"})")));
    EXPECT_TRUE(T::containsErrorEnvelope(R"({"detail":"x"})"));
    EXPECT_FALSE(T::containsErrorEnvelope(R"([{"error":1}])"));
    EXPECT_FALSE(T::containsErrorEnvelope("oops"));
    EXPECT_EQ(T::decodingFailure("OpenAI", R"({"detail":"gone"})").errorCase(), SummaryError::Case::server);
    EXPECT_FALSE(T::decodingFailure("OpenAI", R"({"detail":"gone"})").statusCode());
    EXPECT_EQ(T::decodingFailure("OpenAI", R"({"choices":[]})").errorCase(), SummaryError::Case::decode);
}

// A chat-completions server of our own on loopback that records the request it got.
}  // namespace
}  // namespace tandrel
