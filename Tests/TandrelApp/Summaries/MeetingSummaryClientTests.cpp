#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholder.hpp"
#include "ServiceStandIn.hpp"
#include "Support/ProcessingFixtures.hpp"
#include "Support/SummaryStandIns.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelApp/Summaries/AppleIntelligenceTitleGenerationError.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Summaries/MeetingSummaryLocalFallback.hpp"
#include "TandrelApp/Summaries/SummaryBackendCatalog.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using testing::ServiceStandIn;
using testing::StandInChatBackend;
using testing::StandInLocalBackend;
using Operation = MeetingProcessingOperation;
using DataClass = MeetingProcessingDataClass;
using Reply = ServiceStandIn::Reply;
using Json = nlohmann::json;

constexpr const char* clientOpenRouterPath = "/api/v1/chat/completions";
const std::string meetingTranscript =
    "Alice Johnson: please mail alice@example.com the invoice for account DE89370400440532013000.\nBob Stone: will do.";

std::string chatAnswerFor(const std::string& text) { return Json{{"choices", {{{"message", {{"content", text}}}}}}}.dump(); }

std::string userContent(const ServiceStandIn::Request& request) {
    const Json body = Json::parse(request.body);
    return body["messages"].back()["content"].get<std::string>();
}

std::vector<std::string> placeholdersIn(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& range : PrivacyPlaceholder::shapedRanges(text)) {
        found.push_back(text.substr(range.start, range.end - range.start));
    }
    return found;
}

std::optional<std::string> placeholderOf(const std::string& text, const char* labelPrefix) {
    for (const std::string& placeholder : placeholdersIn(text)) {
        if (placeholder.rfind(labelPrefix, 0) == 0) {
            return placeholder;
        }
    }
    return std::nullopt;
}

class MeetingSummaryClientTest : public ::testing::Test {
protected:
    void TearDown() override { SummaryBackendCatalog::install({}); }

    ManualExecutor main;
    std::shared_ptr<std::optional<AppConfig>> live = std::make_shared<std::optional<AppConfig>>();
    CloudEgressPrivacyGateway gateway{testing::meetingDetector()};

    MeetingProcessingConfigProvider provider(const AppConfig& config) {
        *live = config;
        return testing::liveProvider(main, live);
    }

    Task<std::string> summarize(const AppConfig& config, const MeetingProcessingAuthorization& authorization, SummaryBackend backend,
                                std::optional<std::string> manualNotes = std::nullopt) {
        return MeetingSummaryClient::summarize(meetingTranscript, "Invoice sync", config, authorization,
                                               {"t1", "General", MeetingTemplateKind::builtin, "## Notes"}, std::nullopt,
                                               std::move(manualNotes), std::nullopt, provider(config), std::move(backend), gateway);
    }
};

TEST_F(MeetingSummaryClientTest, ARemoteSummarySendsPlaceholdersAndRestoresAllButAccountsAndSecrets) {
    ServiceStandIn openRouter({"openrouter.ai:443"});
    openRouter.serve(clientOpenRouterPath, [](const ServiceStandIn::Request& request) {
        const std::string user = userContent(request);
        const auto person = placeholderOf(user, "[[PRIVATE_PERSON");
        const auto email = placeholderOf(user, "[[PRIVATE_EMAIL");
        const auto account = placeholderOf(user, "[[ACCOUNT_NUMBER");
        if (!person || !email || !account) {
            return Reply::withStatus(400, R"({"error":"no placeholders"})");
        }
        return Reply::json(chatAnswerFor("## Notes\n- " + *person + " mails " + *email + " about " + *account));
    });
    const AppConfig config = testing::meetingConfig("openrouter");
    const std::string notes = testing::runOnMain(
        main, summarize(config, testing::authorized(config, Operation::summary), std::make_shared<StandInChatBackend>("openrouter", "OpenRouter")));

    ASSERT_EQ(openRouter.hitCount(), 1u);
    const std::string sent = openRouter.requests()[0].body;
    for (const char* source : {"Alice Johnson", "alice@example.com", "DE89370400440532013000", "Bob Stone"}) {
        EXPECT_EQ(sent.find(source), std::string::npos) << source << " left the machine";
    }
    EXPECT_NE(sent.find("Invoice sync"), std::string::npos) << "what the filter did not flag goes as it is";
    EXPECT_EQ(notes.rfind("## Notes\n- Alice Johnson mails alice@example.com about [[ACCOUNT_NUMBER_1_", 0), 0u) << notes;
    EXPECT_EQ(notes.find("DE89370400440532013000"), std::string::npos);
}

TEST_F(MeetingSummaryClientTest, ALoopbackSummarySendsTheTextsAsTheyAre) {
    ServiceStandIn ollama({"localhost:11434"}, ServiceStandIn::Scheme::http);
    ollama.serve("/api/chat", Reply::json(chatAnswerFor("## Notes\n- invoice")));
    const AppConfig config = testing::meetingConfig("ollama");
    EXPECT_EQ(testing::runOnMain(main, summarize(config, testing::authorized(config, Operation::summary),
                                                 std::make_shared<StandInChatBackend>("ollama", "Ollama"))),
              "## Notes\n- invoice");
    ASSERT_EQ(ollama.hitCount(), 1u);
    EXPECT_NE(userContent(ollama.requests()[0]).find("Alice Johnson"), std::string::npos);
}

TEST_F(MeetingSummaryClientTest, ACleanupChunkWithReorderedPlaceholdersFailsTheWholeCall) {
    ServiceStandIn openRouter({"openrouter.ai:443"});
    const std::string filler(5000, 'x');
    const std::string transcript = "Alice Johnson: " + filler + "\nBob Stone told Alice Johnson: " + filler;
    struct Case {
        const char* what;
        bool reorder;
    };
    for (const Case c : {Case{"echoed", false}, Case{"reordered", true}}) {
        openRouter.serve(clientOpenRouterPath, [reorder = c.reorder](const ServiceStandIn::Request& request) {
            std::string user = userContent(request);
            const auto found = placeholdersIn(user);
            if (reorder && found.size() == 2) {
                user = found[1] + " told " + found[0] + ": " + std::string(5000, 'x');
            }
            return Reply::json(chatAnswerFor(user));
        });
        const AppConfig config = testing::meetingConfig("openrouter");
        Task<std::string> clean = MeetingSummaryClient::cleanTranscript(
            transcript, config, testing::authorized(config, Operation::cleanup), provider(config),
            std::make_shared<StandInChatBackend>("openrouter", "OpenRouter"), gateway);
        if (!c.reorder) {
            EXPECT_EQ(testing::runOnMain(main, std::move(clean)), transcript) << c.what;
            continue;
        }
        try {
            testing::runOnMain(main, std::move(clean));
            ADD_FAILURE() << "a reordered chunk was accepted";
        } catch (const CloudEgressPrivacyError& error) {
            EXPECT_EQ(error.errorCode(), CloudEgressPrivacyError::Code::placeholderContractViolated);
        }
    }
    for (const auto& request : openRouter.requests()) {
        EXPECT_EQ(request.body.find("Alice Johnson"), std::string::npos);
    }
}

TEST_F(MeetingSummaryClientTest, RefusesABackendTheGrantWasNotGivenForAndAGoneConfiguration) {
    const AppConfig config = testing::meetingConfig("local_llm");
    const auto authorization = testing::authorized(config, Operation::summary);
    auto wrong = std::make_shared<StandInLocalBackend>("notes", "ollama");
    EXPECT_THROW(testing::runOnMain(main, summarize(config, authorization, wrong)), MeetingProcessingAuthorizationError);
    EXPECT_EQ(wrong->calls, 0);

    auto local = std::make_shared<StandInLocalBackend>("notes");
    Task<std::string> gone = MeetingSummaryClient::summarize(meetingTranscript, "t", config, authorization, {}, std::nullopt, std::nullopt,
                                                             std::nullopt, testing::liveProvider(main, std::make_shared<std::optional<AppConfig>>()),
                                                             local, gateway);
    try {
        testing::runOnMain(main, std::move(gone));
        ADD_FAILURE() << "ran without a configuration";
    } catch (const MeetingProcessingAuthorizationError& error) {
        EXPECT_EQ(error.errorCode(), MeetingProcessingAuthorizationError::Code::authorizationNoLongerPermitted);
    }
    EXPECT_EQ(local->calls, 0);

    // The configured backend, chosen through the selection, when no override is given.
    SummaryBackendCatalog::install({{"local_llm", [local] { return local; }}});
    EXPECT_EQ(testing::runOnMain(main, summarize(config, authorization, nullptr)), "notes");
    AppConfig capitals = config;
    capitals.meetingSummaryBackend = "Local_LLM";
    EXPECT_EQ(testing::runOnMain(main, summarize(capitals, testing::authorized(capitals, Operation::summary), nullptr)), "notes");
}

TEST_F(MeetingSummaryClientTest, WrittenNotesSurviveWithoutDuplicates) {
    const AppConfig config = testing::meetingConfig("local_llm");
    auto local = std::make_shared<StandInLocalBackend>("## Action items\n* Send the Budget report\n");
    const auto authorization = testing::authorized(config, Operation::summary, {DataClass::transcript, DataClass::manualNotes});
    EXPECT_EQ(testing::runOnMain(main, summarize(config, authorization, local, "- [ ] send the budget report\n- [ ] call Dana")),
              "## Action items\n* Send the Budget report\n\n### Written notes\n\n- [ ] call Dana");
    // Written notes ask for their data class: without it the grant does not cover them.
    EXPECT_THROW(testing::runOnMain(main, summarize(config, testing::authorized(config, Operation::summary), local, "call Dana")),
                 MeetingProcessingAuthorizationError);
}

TEST_F(MeetingSummaryClientTest, TitlesComeFromTheOnDeviceModelOrTheBuiltInOne) {
    const AppConfig config = testing::meetingConfig("openai");
    const auto authorization = testing::authorized(config, Operation::title, {DataClass::transcript}, MeetingProcessingTrigger::liveStop);
    const auto title = [&](std::optional<std::string> primaryTitle, std::exception_ptr fallbackFailure, std::optional<std::string> fallbackTitle) {
        auto primary = std::make_shared<StandInLocalBackend>("", "apple_intelligence");
        primary->title = std::move(primaryTitle);
        auto fallback = std::make_shared<StandInLocalBackend>("");
        fallback->failure = fallbackFailure;
        fallback->title = std::move(fallbackTitle);
        return testing::runOnMain(main, MeetingSummaryClient::generateTitle(meetingTranscript, config, authorization, {DataClass::transcript},
                                                                            provider(config), primary, fallback));
    };
    const auto failing = std::make_exception_ptr(SummaryError::server("Local", std::nullopt, "x"));

    testing::StandardErrorCapture capture;
    EXPECT_EQ(title(" “Invoice Sync” ", nullptr, std::nullopt), "Invoice Sync");
    EXPECT_EQ(title(std::nullopt, nullptr, "Budget Review"), "Budget Review");
    EXPECT_EQ(title(std::nullopt, failing, std::nullopt), std::nullopt);
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("[meeting] title_generated source=apple"), std::string::npos) << logged;
    EXPECT_NE(logged.find("[meeting] title_fallback_used"), std::string::npos) << logged;
    EXPECT_NE(logged.find("[meeting] title_generated source=local_fallback"), std::string::npos) << logged;
    try {
        title("ab", failing, std::nullopt);
        ADD_FAILURE() << "a refused title and a failed fallback gave no error";
    } catch (const AppleIntelligenceTitleGenerationError& error) {
        EXPECT_EQ(error.errorCase(), AppleIntelligenceTitleGenerationError::Case::invalidOutput);
    }
}

class MeetingSummaryFallbackTest : public MeetingSummaryClientTest {
protected:
    std::shared_ptr<StandInLocalBackend> local = std::make_shared<StandInLocalBackend>("## Local notes");

    void SetUp() override {
        SummaryBackendCatalog::install({{"openrouter", [] { return std::make_shared<StandInChatBackend>("openrouter", "OpenRouter"); }},
                                        {"local_llm", [this] { return local; }}});
    }

    Task<std::string> regenerate(const AppConfig& config) {
        MeetingSummaryDispatchInputs inputs{meetingTranscript, "Invoice sync", {}, std::nullopt, std::nullopt,
                                            MeetingProcessingTrigger::manualGenerate, {DataClass::transcript}};
        return summarizeWithLocalFallback(inputs, config, testing::authorized(config, Operation::summary), provider(config), gateway);
    }
};

TEST_F(MeetingSummaryFallbackTest, AServerFaultOfTheRemoteBackendFallsBackToTheBuiltInModel) {
    ServiceStandIn openRouter({"openrouter.ai:443"});
    openRouter.serve(clientOpenRouterPath, Reply::withStatus(503, R"({"error":"overloaded"})"));
    testing::StandardErrorCapture capture;
    EXPECT_EQ(testing::runOnMain(main, regenerate(testing::meetingConfig("openrouter"))), "## Local notes");
    EXPECT_NE(capture.finish().find("[summary] summary_fallback_used from=openrouter"), std::string::npos);
    EXPECT_EQ(openRouter.hitCount(), 1u);
    EXPECT_EQ(local->calls, 1);
}

TEST_F(MeetingSummaryFallbackTest, ARateLimitOrAFailedFallbackReportsTheFirstError) {
    ServiceStandIn openRouter({"openrouter.ai:443"});
    openRouter.serve(clientOpenRouterPath, Reply{429, R"({"error":"slow down"})", "application/json", {{"Retry-After", "20"}}});
    testing::StandardErrorCapture capture;
    try {
        testing::runOnMain(main, regenerate(testing::meetingConfig("openrouter")));
        ADD_FAILURE() << "a rate limit fell back";
    } catch (const SummaryError& error) {
        EXPECT_EQ(error.errorCase(), SummaryError::Case::rateLimit);
        EXPECT_EQ(error.description(), "OpenRouter is rate-limiting requests. Retry in about 20s.");
    }
    EXPECT_EQ(local->calls, 0);

    openRouter.serve(clientOpenRouterPath, Reply::withStatus(500, R"({"error":"down"})"));
    local->failure = std::make_exception_ptr(SummaryError::server("Local", std::nullopt, "no_model"));
    try {
        testing::runOnMain(main, regenerate(testing::meetingConfig("openrouter")));
        ADD_FAILURE() << "a failed fallback succeeded";
    } catch (const SummaryError& error) {
        EXPECT_EQ(error.backend(), "OpenRouter");
        EXPECT_EQ(error.statusCode(), 500);
    }
    EXPECT_EQ(capture.finish().find("summary_fallback_used"), std::string::npos);
}

TEST(MeetingSummaryLocalFallbackPolicy, FallsBackOnlyFromRemoteBackendsOnCredentialsAndServerFaults) {
    const auto error = [](SummaryError value) { return std::make_exception_ptr(value); };
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string backend;
        bool fallsBack;
    };
    const Case cases[] = {
        {"server 503", error(SummaryError::server("OpenRouter", 503, "x")), "openrouter", true},
        {"server 500 of a loopback server", error(SummaryError::server("Ollama", 500, "x")), "ollama", true},
        {"auth", error(SummaryError::auth("ChatGPT", "x")), "chatgpt", true},
        {"empty backend counts as chatgpt", error(SummaryError::auth("ChatGPT", "x")), "", true},
        {"other letter case is remote too", error(SummaryError::server("Ollama", 502, "x")), "Ollama", true},
        {"server 400", error(SummaryError::server("OpenAI", 400, "x")), "openai", false},
        {"server without status", error(SummaryError::server("OpenAI", std::nullopt, "x")), "openai", false},
        {"rate limit", error(SummaryError::rateLimit("OpenAI", 3.0, "x")), "openai", false},
        {"network", error(SummaryError::network("OpenAI", nullptr)), "openai", false},
        {"decode", error(SummaryError::decode("OpenAI", "x")), "openai", false},
        {"the built-in model", error(SummaryError::server("Local", 500, "x")), "local_llm", false},
        {"the on-device model", error(SummaryError::auth("Apple Intelligence", "x")), "apple_intelligence", false},
        {"an authorization error",
         std::make_exception_ptr(MeetingProcessingAuthorizationError(MeetingProcessingAuthorizationError::Code::destinationChanged)),
         "openai", false},
        {"a privacy error", std::make_exception_ptr(CloudEgressPrivacyError(CloudEgressPrivacyError::Code::modelUnavailable)), "openai", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingSummaryLocalFallbackPolicy::shouldFallBack(c.error, c.backend), c.fallsBack) << c.what;
    }
}

}  // namespace
}  // namespace tandrel
