#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "BackendTestSupport.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthError.hpp"
#include "TandrelApp/SummaryBackends/ChatGPTSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/ServerSentEventReader.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using testing::ServiceStandIn;
using Json = nlohmann::json;
using Reply = ServiceStandIn::Reply;

constexpr const char* whamPath = "/backend-api/wham/responses";

std::string delta(const std::string& text) {
    return "data: " + Json{{"type", "response.output_text.delta"}, {"delta", text}}.dump() + "\n\n";
}

TEST(ChatGPTStream, AssemblesTheAnswerFromItsEvents) {
    struct Case {
        const char* what;
        std::string stream;
        std::string text;
    };
    const Case cases[] = {
        {"two deltas, then [DONE]; nothing after it is read", delta("Hello") + delta(" world") + "data: [DONE]\n" + delta("!"),
         "Hello world"},
        {"output_text replaces what came before; later deltas append",
         delta("draft") + "data: {\"output_text\":\"Final\"}\n" + delta(" notes"), "Final notes"},
        {"[DONE] without the blank does not stop the reading", delta("a") + "data:[DONE]\n" + delta("b"), "ab"},
        {"payloads that are not JSON or not objects are skipped", delta("a") + "data: {oops\ndata: [1,2]\n" + delta("b"), "ab"},
        {"other event types and lines without the prefix are skipped",
         "event: ping\n: comment\ndata: {\"type\":\"response.created\",\"delta\":\"x\"}\n" + delta("kept"), "kept"},
        {"carriage returns end lines too, and the last line needs no break", "data: {\"output_text\":\"A\"}\r\n" +
                                                                                 std::string("data: {\"type\":\"response.output_text.delta\",\"delta\":\"B\"}"),
         "AB"},
        {"an empty stream", "", ""},
        {"the answer is trimmed", delta("  \n spaced \n"), "spaced"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatGPTSummaryBackend::collectedStreamText(c.stream), c.text) << c.what;
    }
}

TEST(ServerSentEventReader, KeepsOnlyTheUnfinishedLineAndRefusesAnOverlongOne) {
    std::vector<std::string> payloads;
    ServerSentEventReader reader([&](std::string_view payload) { payloads.emplace_back(payload); }, 16);
    // A line split across chunks arrives whole.
    EXPECT_TRUE(reader.feed("data: ab"));
    EXPECT_TRUE(reader.feed("cd\ndata: e"));
    EXPECT_TRUE(reader.feed("f\n"));
    EXPECT_EQ(payloads, (std::vector<std::string>{"abcd", "ef"}));
    EXPECT_THROW(reader.feed("data: 0123456789abcdef"), std::length_error);

    ServerSentEventReader done([&](std::string_view) {});
    EXPECT_FALSE(done.feed("data: [DONE]\ndata: x\n"));
    EXPECT_TRUE(done.isDone());
}

TEST(ChatGPTWham, RequestBodyCarriesTheEffortOnlyWhenGiven) {
    const Json withEffort = ChatGPTSummaryBackend::whamRequestBody("gpt-5.5", "sys", "user text", std::string("high"));
    EXPECT_EQ(withEffort, (Json{{"model", "gpt-5.5"},
                                {"store", false},
                                {"stream", true},
                                {"instructions", "sys"},
                                {"input", Json::array({{{"role", "user"},
                                                        {"content", Json::array({{{"type", "input_text"}, {"text", "user text"}}})}}})},
                                {"reasoning", {{"effort", "high"}}}}));
    EXPECT_FALSE(ChatGPTSummaryBackend::whamRequestBody("m", "s", "u", std::nullopt).contains("reasoning"));
}

class ChatGPTSummaryBackendTest : public ::testing::Test {
protected:
    ServiceStandIn chatGPT{{"chatgpt.com:443"}};
    testing::ClientRunner runner;

    static std::shared_ptr<ChatGPTSummaryBackend> signedIn(std::string accountID) {
        return std::make_shared<ChatGPTSummaryBackend>([accountID]() -> Task<ChatGPTAuthManager::AccessToken> {
            co_return ChatGPTAuthManager::AccessToken{"access-token-1", accountID};
        });
    }
};

TEST_F(ChatGPTSummaryBackendTest, StreamsNotesWithTheAccountsTokenAndEffort) {
    chatGPT.serve(whamPath, Reply{200, delta("Meeting") + delta(" notes") + "data: [DONE]\n", "text/event-stream", {}});
    struct Case {
        std::string accountID;
        std::string effort;
        std::string model;
        std::optional<std::string> sentEffort;
    };
    const Case cases[] = {
        {"acct-7", " HIGH ", "", "high"},
        {"", "auto", "gpt-x", std::nullopt},
        {"", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const AppConfig config = testing::backendConfig("chatgpt", [&](AppConfig& adjusted) {
            adjusted.chatGPTReasoningEffort = c.effort;
            adjusted.chatGPTModel = c.model;
        });
        EXPECT_EQ(runner.summarize(config, signedIn(c.accountID)), "Meeting notes");
        const auto request = chatGPT.requests().back();
        EXPECT_EQ(testing::headerOf(request, "Authorization"), "Bearer access-token-1");
        EXPECT_EQ(testing::headerOf(request, "ChatGPT-Account-Id"), c.accountID.empty() ? "<none>" : c.accountID);
        const Json body = Json::parse(request.body);
        EXPECT_EQ(body["model"], c.model.empty() ? "gpt-5.5" : c.model);
        if (c.sentEffort) {
            EXPECT_EQ(body["reasoning"], (Json{{"effort", *c.sentEffort}}));
        } else {
            EXPECT_FALSE(body.contains("reasoning"));
        }
    }
}

TEST_F(ChatGPTSummaryBackendTest, ReadsEventsAsTheyArriveAndStopsAtDone) {
    // Events split across writes, one mid-line; after "[DONE]" the stand-in holds its last write
    // back until the notes have come back, so they must not wait for the stream's end.
    // Shared with the stand-in's thread, which may still be leaving its wait when this test ends.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool returned = false;
        bool waitedForTheEnd = false;
    };
    const auto hold = std::make_shared<Hold>();
    const std::string first = delta("Meeting");
    chatGPT.serveStream(whamPath, {{first.substr(0, 20), first.substr(20), delta(" notes"), "data: [DONE]\n", delta(" late")},
                                            [hold](std::size_t index) {
                                                if (index != 4) {
                                                    return;
                                                }
                                                std::unique_lock lock(hold->mutex);
                                                hold->waitedForTheEnd =
                                                    !hold->changed.wait_for(lock, std::chrono::seconds(10), [&] { return hold->returned; });
                                            }});
    EXPECT_EQ(runner.summarize(testing::backendConfig("chatgpt"), signedIn("acct")), "Meeting notes");
    std::lock_guard lock(hold->mutex);
    hold->returned = true;
    hold->changed.notify_all();
    EXPECT_FALSE(hold->waitedForTheEnd);
}

TEST_F(ChatGPTSummaryBackendTest, FailuresMapToTheirErrorsAndLogOnlyTheByteCount) {
    struct Case {
        const char* what;
        Reply reply;
        SummaryError::Case errorCase;
        std::string message;
    };
    const Case cases[] = {
        {"401", Reply::withStatus(401, "BODY-MARKER access-token-1"), SummaryError::Case::auth, "credentials_rejected"},
        {"429", Reply{429, "BODY-MARKER", "text/plain", {{"Retry-After", "7"}}}, SummaryError::Case::rateLimit, "rate_limited"},
        {"201 is not a stream", Reply::withStatus(201, "BODY-MARKER"), SummaryError::Case::server, "request_rejected"},
        {"a stream without text", Reply{200, "data: [DONE]\n", "text/event-stream", {}}, SummaryError::Case::decode, "empty response"},
    };
    for (const Case& c : cases) {
        chatGPT.serve(whamPath, c.reply);
        const AppConfig config = testing::backendConfig("chatgpt");
        testing::StandardErrorCapture capture;
        const auto error = testing::summaryErrorOf([&] { runner.summarize(config, signedIn("acct")); });
        const std::string logged = capture.finish();
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->errorCase(), c.errorCase) << c.what;
        EXPECT_EQ(error->message(), c.message) << c.what;
        EXPECT_EQ(error->backend(), "ChatGPT");
        EXPECT_EQ(logged.find("BODY-MARKER"), std::string::npos) << c.what;
        EXPECT_EQ(logged.find("access-token-1"), std::string::npos) << c.what;
        EXPECT_NE(logged.find("chatgpt_summarization_failed"), std::string::npos) << c.what;
    }
    EXPECT_EQ(testing::summaryErrorOf([&] {
                  chatGPT.serve(whamPath, Reply::withStatus(401));
                  runner.summarize(testing::backendConfig("chatgpt"), signedIn("acct"));
              })->description(),
              "ChatGPT rejected the request — check the API key in Settings.");
}

TEST_F(ChatGPTSummaryBackendTest, ASignInFailureIsANetworkErrorAndATitleFailureGivesNone) {
    const auto signedOut = std::make_shared<ChatGPTSummaryBackend>([]() -> Task<ChatGPTAuthManager::AccessToken> {
        throw ChatGPTAuthError::notAuthenticated();
        co_return ChatGPTAuthManager::AccessToken{};
    });
    const auto error = testing::summaryErrorOf([&] { runner.summarize(testing::backendConfig("chatgpt"), signedOut); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), SummaryError::Case::network);
    EXPECT_EQ(chatGPT.hitCount(), 0u);
    EXPECT_FALSE(testing::runOnMain(runner.main, signedOut->generateTitle("t", testing::backendConfig("chatgpt"))));
}

}  // namespace
}  // namespace tandrel
