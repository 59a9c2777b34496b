#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BackendTestSupport.hpp"
#include "TandrelApp/SummaryBackends/CustomLLMSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/LMStudioSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/OllamaSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/OpenAISummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/OpenRouterSummaryBackend.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using testing::ServiceStandIn;
using Json = nlohmann::json;
using Reply = ServiceStandIn::Reply;
using Scheme = ServiceStandIn::Scheme;

constexpr const char* chatAnswer = R"({"choices":[{"message":{"content":"  the notes  "}}]})";

// One backend as it meets its server: where it answers, what it answers, how it is configured.
struct WireCase {
    const char* what;
    std::vector<std::string> names;
    Scheme scheme;
    std::string path;
    std::string answer;
    std::function<void(AppConfig&)> adjust;
    std::function<SummaryBackend()> make;
    std::string backendID;
    std::string label;
};

std::vector<WireCase> wireCases() {
    return {
        {"Ollama", {"localhost:11434"}, Scheme::http, "/api/chat", R"({"message":{"role":"assistant","content":"the notes"}})",
         [](AppConfig& config) { config.ollamaURL = ""; config.ollamaModel = " "; },
         [] { return std::make_shared<OllamaSummaryBackend>(); }, "ollama", "Ollama"},
        {"LM Studio", {"localhost:1234"}, Scheme::http, "/v1/chat/completions", chatAnswer,
         [](AppConfig& config) { config.lmStudioURL = "  "; config.lmStudioModel = " qwen-local "; },
         [] { return std::make_shared<LMStudioSummaryBackend>(); }, "lmstudio", "LM Studio"},
        {"OpenAI", {"api.openai.com:443"}, Scheme::https, "/v1/responses", R"({"output_text":"  the notes "})",
         [](AppConfig& config) { config.openAIAPIKey = "sk-configured"; },
         [] { return std::make_shared<OpenAISummaryBackend>(); }, "openai", "OpenAI"},
        {"OpenRouter", {"openrouter.ai:443"}, Scheme::https, "/api/v1/chat/completions", chatAnswer,
         [](AppConfig& config) { config.openRouterAPIKey = "or-configured"; config.openRouterModel = "  "; },
         [] { return std::make_shared<OpenRouterSummaryBackend>(); }, "openrouter", "OpenRouter"},
        {"custom OpenAI-compatible", {"localhost:8080"}, Scheme::http, "/v1/chat/completions", chatAnswer,
         [](AppConfig& config) {
             config.customLLMURL = "http://localhost:8080";
             config.customLLMModel = "m";
             config.customLLMAPIKey = " custom-key ";
             config.customLLMFormat = " anthropic";
         },
         [] { return std::make_shared<CustomLLMSummaryBackend>(); }, "custom_llm", "Custom LLM"},
        {"custom Anthropic Messages", {"api.anthropic.com:443"}, Scheme::https, "/v1/messages",
         R"({"content":[{"type":"text","text":"the"},{"type":"tool_use","text":"x"},{"type":"text","text":"notes"}]})",
         [](AppConfig& config) {
             config.customLLMURL = "https://api.anthropic.com";
             config.customLLMModel = "claude";
             config.customLLMAPIKey = "ant-key";
             config.customLLMFormat = "anthropic";
         },
         [] { return std::make_shared<CustomLLMSummaryBackend>(); }, "custom_llm", "Custom LLM"},
    };
}

// What each backend's notes request must carry: the path, the headers and the body members.
void expectNotesRequest(const WireCase& c, const ServiceStandIn::Request& request) {
    using testing::headerOf;
    const Json body = Json::parse(request.body);
    EXPECT_EQ(request.method, "POST") << c.what;
    EXPECT_EQ(request.path, c.path) << c.what;
    EXPECT_EQ(headerOf(request, "Content-Type"), "application/json") << c.what;
    const std::string what = c.what;
    if (what == "Ollama") {
        EXPECT_EQ(body["model"], "qwen3.5");
        EXPECT_EQ(body["stream"], false);
        EXPECT_EQ(body["options"], (Json{{"num_predict", 2500}}));
        EXPECT_EQ(body["messages"].size(), 2u);
        EXPECT_EQ(body["messages"][0]["role"], "system");
        EXPECT_EQ(headerOf(request, "Authorization"), "<none>");
    } else if (what == "LM Studio") {
        EXPECT_EQ(body["model"], "qwen-local");
        EXPECT_EQ(body["max_tokens"], 2500);
        EXPECT_FALSE(body.contains("max_completion_tokens"));
        EXPECT_FALSE(body.contains("stream"));
        EXPECT_EQ(headerOf(request, "Authorization"), "<none>");
    } else if (what == "OpenAI") {
        EXPECT_EQ(body["model"], "gpt-5.6-luna");
        EXPECT_EQ(body["input"][0]["role"], "system");
        EXPECT_EQ(body["input"][1]["role"], "user");
        EXPECT_EQ(body["reasoning"], (Json{{"effort", "low"}}));
        EXPECT_EQ(body["text"], (Json{{"verbosity", "low"}}));
        EXPECT_EQ(body["max_output_tokens"], 2500);
        EXPECT_EQ(headerOf(request, "Authorization"), "Bearer sk-configured");
    } else if (what == "OpenRouter") {
        EXPECT_EQ(body["model"], "stepfun/step-3.5-flash:free");
        EXPECT_EQ(body["max_tokens"], 2500);
        EXPECT_EQ(headerOf(request, "Authorization"), "Bearer or-configured");
        EXPECT_EQ(headerOf(request, "X-OpenRouter-Title"), "Velloro");
    } else if (what == "custom OpenAI-compatible") {
        EXPECT_EQ(body["model"], "m");
        EXPECT_EQ(body["max_tokens"], 2500);
        EXPECT_EQ(headerOf(request, "Authorization"), "Bearer custom-key") << "the key is trimmed";
    } else {
        EXPECT_EQ(body["model"], "claude");
        EXPECT_EQ(body["max_tokens"], 2500);
        EXPECT_TRUE(body["system"].is_string());
        ASSERT_EQ(body["messages"].size(), 1u);
        EXPECT_EQ(body["messages"][0]["role"], "user");
        EXPECT_EQ(headerOf(request, "anthropic-version"), "2023-06-01");
        EXPECT_EQ(headerOf(request, "x-api-key"), "ant-key");
        EXPECT_EQ(headerOf(request, "Authorization"), "<none>");
    }
}

TEST(SummaryBackendWire, EachBackendSendsItsNotesRequestAndReadsItsAnswer) {
    testing::ScopedEnvironmentVariable openAIKey("OPENAI_API_KEY", std::nullopt);
    testing::ScopedEnvironmentVariable openRouterKey("OPENROUTER_API_KEY", std::nullopt);
    for (const WireCase& c : wireCases()) {
        ServiceStandIn server(c.names, c.scheme);
        server.serve(c.path, Reply::json(c.answer));
        testing::ClientRunner runner;
        const AppConfig config = testing::backendConfig(c.backendID, c.adjust);
        const std::string notes = runner.summarize(config, c.make());
        EXPECT_NE(notes.find("the"), std::string::npos) << c.what;
        EXPECT_NE(notes.find("notes"), std::string::npos) << c.what;
        ASSERT_EQ(server.hitCount(), 1u) << c.what;
        expectNotesRequest(c, server.requests().front());
    }
}

TEST(SummaryBackendWire, ARejectedKeyReadsAsTheAuthenticationTextAndNoBodyOrKeyIsLogged) {
    testing::ScopedEnvironmentVariable openAIKey("OPENAI_API_KEY", std::nullopt);
    testing::ScopedEnvironmentVariable openRouterKey("OPENROUTER_API_KEY", std::nullopt);
    constexpr const char* echoedBody = R"({"error":{"message":"invalid key sk-configured for BODY-MARKER"}})";
    for (const WireCase& c : wireCases()) {
        for (int status : {401, 403}) {
            ServiceStandIn server(c.names, c.scheme);
            server.serve(c.path, Reply::withStatus(status, echoedBody));
            testing::ClientRunner runner;
            const AppConfig config = testing::backendConfig(c.backendID, c.adjust);
            testing::StandardErrorCapture capture;
            const auto error = testing::summaryErrorOf([&] { runner.summarize(config, c.make()); });
            const std::string logged = capture.finish();
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(error->errorCase(), SummaryError::Case::auth) << c.what;
            EXPECT_EQ(error->backend(), c.label) << c.what;
            EXPECT_EQ(error->description(),
                      SummaryError::backendDisplayName(c.label) + " rejected the request — check the API key in Settings.")
                << c.what;
            EXPECT_EQ(logged.find("BODY-MARKER"), std::string::npos) << c.what;
            for (const char* key : {"sk-configured", "or-configured", "custom-key", "ant-key"}) {
                EXPECT_EQ(logged.find(key), std::string::npos) << c.what;
                EXPECT_EQ(error->description().find(key), std::string::npos) << c.what;
            }
        }
    }
}

TEST(SummaryBackendWire, AnEmptyEnvironmentKeyLeavesTheConfiguredKeyInUse) {
    ServiceStandIn openAI({"api.openai.com:443"});
    openAI.serve("/v1/responses", Reply::json(R"({"output_text":"notes"})"));
    ServiceStandIn openRouter({"openrouter.ai:443"});
    openRouter.serve("/api/v1/chat/completions", Reply::json(chatAnswer));

    struct Case {
        const char* what;
        std::optional<std::string> environment;
        std::string configured;
        std::optional<std::string> sentKey;  // none: fails before sending
    };
    const Case cases[] = {
        {"an empty variable", "", "configured-key", "configured-key"},
        {"a non-empty variable overrides", "environment-key", "configured-key", "environment-key"},
        {"no variable", std::nullopt, "configured-key", "configured-key"},
        {"an empty variable and no key", "", "", std::nullopt},
    };
    struct Backend {
        const char* variable;
        std::string id;
        ServiceStandIn* server;
        std::function<void(AppConfig&, const std::string&)> setKey;
        std::function<SummaryBackend()> make;
    };
    const Backend backends[] = {
        {"OPENAI_API_KEY", "openai", &openAI, [](AppConfig& config, const std::string& key) { config.openAIAPIKey = key; },
         [] { return std::make_shared<OpenAISummaryBackend>(); }},
        {"OPENROUTER_API_KEY", "openrouter", &openRouter,
         [](AppConfig& config, const std::string& key) { config.openRouterAPIKey = key; },
         [] { return std::make_shared<OpenRouterSummaryBackend>(); }},
    };
    for (const Backend& backend : backends) {
        for (const Case& c : cases) {
            testing::ScopedEnvironmentVariable variable(backend.variable, c.environment);
            const AppConfig config = testing::backendConfig(backend.id, [&](AppConfig& adjusted) { backend.setKey(adjusted, c.configured); });
            const std::size_t before = backend.server->hitCount();
            testing::ClientRunner runner;
            if (c.sentKey) {
                runner.summarize(config, backend.make());
                ASSERT_EQ(backend.server->hitCount(), before + 1) << backend.id << ": " << c.what;
                EXPECT_EQ(testing::headerOf(backend.server->requests().back(), "Authorization"), "Bearer " + *c.sentKey)
                    << backend.id << ": " << c.what;
            } else {
                const auto error = testing::summaryErrorOf([&] { runner.summarize(config, backend.make()); });
                ASSERT_TRUE(error);
                EXPECT_EQ(error->errorCase(), SummaryError::Case::auth);
                EXPECT_EQ(error->message(), "api_key_missing");
                EXPECT_EQ(backend.server->hitCount(), before) << "nothing is sent without a key";
                const auto title = runner.underNotesAuthorization(config, backend.make()->generateTitle("a transcript", config));
                EXPECT_FALSE(title);
                EXPECT_EQ(backend.server->hitCount(), before) << "no title request without a key";
            }
        }
    }
}

TEST(SummaryBackendWire, ChatRequestsUseTheirLimitsModelsAndEffort) {
    testing::ScopedEnvironmentVariable openAIKey("OPENAI_API_KEY", std::nullopt);
    ServiceStandIn openAI({"api.openai.com:443"});
    openAI.serve("/v1/chat/completions", Reply::json(chatAnswer));
    ServiceStandIn ollama({"localhost:11434"}, Scheme::http);
    ollama.serve("/api/chat", Reply::json(R"({"message":{"content":"named"}})"));
    testing::ClientRunner runner;

    struct EffortCase {
        const char* setting;
        std::string model;
        std::optional<std::string> sent;
    };
    const EffortCase efforts[] = {
        {"", "", std::nullopt}, {"auto", "", std::nullopt}, {"sideways", "", std::nullopt},
        {" HIGH ", "", "high"}, {"max", "", "max"},          {"max", "gpt-5.5", "xhigh"},
    };
    for (const EffortCase& c : efforts) {
        const AppConfig config = testing::backendConfig("openai", [&](AppConfig& adjusted) {
            adjusted.openAIAPIKey = "k";
            adjusted.openAIReasoningEffort = c.setting;
            adjusted.openAIModel = c.model;
        });
        EXPECT_EQ(runner.chat(config, std::make_shared<OpenAISummaryBackend>()), "the notes");
        const Json body = Json::parse(openAI.requests().back().body);
        EXPECT_EQ(body["max_completion_tokens"], 4096) << "the OpenAI API's host takes max_completion_tokens";
        EXPECT_EQ(body["model"], c.model.empty() ? "gpt-5.6-luna" : c.model);
        if (c.sent) {
            EXPECT_EQ(body["reasoning_effort"], *c.sent) << c.setting;
        } else {
            EXPECT_FALSE(body.contains("reasoning_effort")) << c.setting;
        }
    }

    const AppConfig config = testing::backendConfig("ollama", [](AppConfig& adjusted) { adjusted.ollamaModel = "llama"; });
    EXPECT_EQ(runner.underNotesAuthorization(config, OllamaSummaryBackend().sendChat("s", "u", config, std::string("  mistral "))), "named");
    const Json body = Json::parse(ollama.requests().back().body);
    EXPECT_EQ(body["model"], "mistral");
    EXPECT_EQ(body["options"]["num_predict"], 4096);
}

TEST(SummaryBackendWire, ConfigurationErrorsComeBeforeAnyRequest) {
    ServiceStandIn lmStudio({"localhost:1234"}, Scheme::http);
    lmStudio.serve("/v1/chat/completions", Reply::json(chatAnswer));
    struct Case {
        const char* what;
        std::string backend;
        std::function<void(AppConfig&)> adjust;
        SummaryBackend made;
        SummaryError::Case errorCase;
        std::string message;
    };
    const Case cases[] = {
        {"LM Studio without a model", "lmstudio", [](AppConfig& config) { config.lmStudioModel = " "; },
         std::make_shared<LMStudioSummaryBackend>(), SummaryError::Case::server,
         "No model selected. Select an LM Studio model in Settings."},
        {"custom without a model", "custom_llm", [](AppConfig& config) { config.customLLMModel = ""; },
         std::make_shared<CustomLLMSummaryBackend>(), SummaryError::Case::server, "No model selected. Enter a model in Settings."},
        {"Anthropic with a key of blanks", "custom_llm",
         [](AppConfig& config) {
             config.customLLMFormat = "anthropic";
             config.customLLMModel = "claude";
             config.customLLMAPIKey = "   ";
         },
         std::make_shared<CustomLLMSummaryBackend>(), SummaryError::Case::auth, "Enter an API key for the selected Custom LLM format."},
        {"a key over plain http to another machine", "custom_llm",
         [](AppConfig& config) {
             config.customLLMURL = "http://192.0.2.10:8080";
             config.customLLMModel = "m";
             config.customLLMAPIKey = "k";
         },
         std::make_shared<CustomLLMSummaryBackend>(), SummaryError::Case::server, "insecure_transport"},
        {"an Anthropic key over plain http to another machine", "custom_llm",
         [](AppConfig& config) {
             config.customLLMURL = "http://192.0.2.10:8080";
             config.customLLMFormat = "anthropic";
             config.customLLMModel = "m";
             config.customLLMAPIKey = "k";
         },
         std::make_shared<CustomLLMSummaryBackend>(), SummaryError::Case::server, "insecure_transport"},
    };
    for (const Case& c : cases) {
        const AppConfig config = testing::backendConfig(c.backend, c.adjust);
        ManualExecutor main;
        const auto error = testing::summaryErrorOf([&] {
            testing::runOnMain(main, c.made->summarize("t", "m", std::nullopt, std::nullopt, config, {}, std::nullopt));
        });
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->errorCase(), c.errorCase) << c.what;
        EXPECT_EQ(error->message(), c.message) << c.what;
    }
    EXPECT_EQ(lmStudio.hitCount(), 0u);
}

TEST(SummaryBackendWire, AnswersWithoutUsableTextAreTheDecodingFailure) {
    ServiceStandIn ollama({"localhost:11434"}, Scheme::http);
    ServiceStandIn lmStudio({"localhost:1234"}, Scheme::http);
    struct Case {
        const char* what;
        ServiceStandIn* server;
        std::string path;
        std::string backend;
        std::function<void(AppConfig&)> adjust;
        SummaryBackend made;
        Reply reply;
        SummaryError::Case errorCase;
        std::string message;
    };
    const auto lmModel = [](AppConfig& config) { config.lmStudioModel = "m"; };
    const Case cases[] = {
        {"Ollama's empty content: its own message member is an error envelope", &ollama, "/api/chat", "ollama", {},
         std::make_shared<OllamaSummaryBackend>(), Reply::json(R"({"message":{"content":""}})"), SummaryError::Case::server,
         "error_envelope"},
        {"Ollama's status 500", &ollama, "/api/chat", "ollama", {}, std::make_shared<OllamaSummaryBackend>(),
         Reply::withStatus(500, "{}"), SummaryError::Case::server, "request_rejected"},
        {"a body that is not JSON", &ollama, "/api/chat", "ollama", {}, std::make_shared<OllamaSummaryBackend>(),
         Reply::json("<html>"), SummaryError::Case::network, ""},
        {"an error member with status 200", &lmStudio, "/v1/chat/completions", "lmstudio", lmModel,
         std::make_shared<LMStudioSummaryBackend>(), Reply::json(R"({"error":"overloaded"})"), SummaryError::Case::server,
         "error_envelope"},
        {"no choices", &lmStudio, "/v1/chat/completions", "lmstudio", lmModel, std::make_shared<LMStudioSummaryBackend>(),
         Reply::json(R"({"choices":[]})"), SummaryError::Case::decode, "empty_response"},
        {"content of blanks", &lmStudio, "/v1/chat/completions", "lmstudio", lmModel, std::make_shared<LMStudioSummaryBackend>(),
         Reply::json(R"({"choices":[{"message":{"content":"  \n "}}]})"), SummaryError::Case::decode, "empty_response"},
    };
    for (const Case& c : cases) {
        c.server->serve(c.path, c.reply);
        const AppConfig config = testing::backendConfig(c.backend, c.adjust);
        testing::ClientRunner runner;
        const auto error = testing::summaryErrorOf([&] { runner.summarize(config, c.made); });
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->errorCase(), c.errorCase) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(error->message(), c.message) << c.what;
        }
        if (c.errorCase == SummaryError::Case::server && c.message == "request_rejected") {
            EXPECT_EQ(error->statusCode(), 500);
        }
    }
}

TEST(SummaryBackendWire, TitlesAreTrimmedOfQuotesAndFailuresGiveNone) {
    ServiceStandIn ollama({"localhost:11434"}, Scheme::http);
    ServiceStandIn anthropic({"api.anthropic.com:443"});
    struct Case {
        const char* what;
        ServiceStandIn* server;
        std::string path;
        std::string backend;
        std::function<void(AppConfig&)> adjust;
        SummaryBackend made;
        Reply reply;
        std::optional<std::string> title;
    };
    const auto anthropicFormat = [](AppConfig& config) {
        config.customLLMURL = "https://api.anthropic.com/v1";
        config.customLLMFormat = "anthropic";
        config.customLLMModel = "claude";
        config.customLLMAPIKey = "k";
    };
    const Case cases[] = {
        {"a quoted Ollama title", &ollama, "/api/chat", "ollama", {}, std::make_shared<OllamaSummaryBackend>(),
         Reply::json(R"({"message":{"content":" \"Sprint Review\"\n"}})"), "Sprint Review"},
        {"an Ollama title of quotes only", &ollama, "/api/chat", "ollama", {}, std::make_shared<OllamaSummaryBackend>(),
         Reply::json(R"({"message":{"content":"\"\""}})"), std::nullopt},
        {"an Ollama status 500", &ollama, "/api/chat", "ollama", {}, std::make_shared<OllamaSummaryBackend>(),
         Reply::withStatus(500, R"({"message":{"content":"Sprint"}})"), std::nullopt},
        {"an Anthropic title of quotes only is empty, not absent", &anthropic, "/v1/messages", "custom_llm", anthropicFormat,
         std::make_shared<CustomLLMSummaryBackend>(), Reply::json(R"({"content":[{"type":"text","text":"\"\""}]})"), ""},
    };
    for (const Case& c : cases) {
        c.server->serve(c.path, c.reply);
        const AppConfig config = testing::backendConfig(c.backend, c.adjust);
        testing::ClientRunner runner;
        EXPECT_EQ(runner.underNotesAuthorization(config, c.made->generateTitle("transcript", config)), c.title) << c.what;
        const Json body = Json::parse(c.server->requests().back().body);
        const bool anthropicBody = body.contains("system");
        const std::string system = anthropicBody ? body["system"].get<std::string>() : body["messages"][0]["content"].get<std::string>();
        EXPECT_EQ(system, meetingTitleInstruction) << c.what;
        if (!anthropicBody) {
            EXPECT_EQ(body["options"]["num_predict"], 100) << c.what;
        }
    }
}

}  // namespace
}  // namespace tandrel
