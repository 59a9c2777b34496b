#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyDispatchScope.hpp"
#include "ServiceStandIn.hpp"
#include "Support/ProcessingFixtures.hpp"
#include "Support/SummaryStandIns.hpp"
#include "TandrelApp/Summaries/MeetingProcessingAuthorizationScope.hpp"
#include "TandrelApp/Summaries/OpenAICompatibleTitleRequest.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using testing::ServiceStandIn;
using Json = nlohmann::json;
namespace T = OpenAICompatibleTransport;

TEST(TitleGeneration, AsksALoopbackServerThroughTheTransportAndTrimsTheTitle) {
    ServiceStandIn lmStudio({"localhost:1234"}, ServiceStandIn::Scheme::http);
    lmStudio.serve("/v1/chat/completions", ServiceStandIn::Reply::json(R"({"choices":[{"message":{"content":" \"Quarterly planning\"\n"}}]})"));
    const AppConfig config = testing::meetingConfig("lmstudio");
    const auto authorization = testing::authorized(config, MeetingProcessingOperation::cleanup);
    const auto title = [&](std::optional<MeetingProcessingAuthorization> bound) {
        Task<std::optional<std::string>> request = T::generateTitle("http://localhost:1234/v1/chat/completions", "key-123", "m", "system",
                                                                    "user", 24, {{"X-Extra", "1"}}, std::nullopt);
        if (bound) {
            request = MeetingProcessingAuthorizationScope::withAuthorization(*bound, std::move(request));
        }
        return testing::blockingWait(std::move(request), BackgroundPool::shared());
    };

    testing::StandardErrorCapture capture;
    EXPECT_EQ(title(authorization), "Quarterly planning");
    EXPECT_EQ(title(std::nullopt), std::nullopt) << "no request leaves outside an authorization";
    const std::string logged = capture.finish();
    ASSERT_EQ(lmStudio.hitCount(), 1u);
    const auto request = lmStudio.requests()[0];
    const Json body = Json::parse(request.body);
    EXPECT_EQ(body["model"], "m");
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][1]["content"], "user");
    EXPECT_EQ(body["max_tokens"], 24);
    EXPECT_FALSE(body.contains("max_completion_tokens"));
    EXPECT_EQ(request.headers.find("Authorization")->second, "Bearer key-123");
    EXPECT_EQ(request.headers.find("X-Extra")->second, "1");
    EXPECT_NE(logged.find("title_generation_completed characters=18 empty=false"), std::string::npos) << logged;
    EXPECT_NE(logged.find("title_generation_failed"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("key-123"), std::string::npos);
}

TEST(TitleGeneration, NamesTheTokenLimitAsTheOpenAIAPIDoesAndRefusesKeysOverPlainHTTP) {
    ServiceStandIn openAI({"api.openai.com:443"});
    openAI.serve("/v1/chat/completions", ServiceStandIn::Reply::json(R"({"output_text":"Title"})"));
    const AppConfig config = testing::meetingConfig("openai");
    const auto authorization = testing::authorized(config, MeetingProcessingOperation::cleanup);
    const auto projection = testing::blockingWait(
        CloudEgressPrivacyGateway{testing::meetingDetector()}.makeOperation()->project({{"chat_user", "the excerpts"}}),
        BackgroundPool::shared());
    ManualExecutor main;
    auto live = std::make_shared<std::optional<AppConfig>>(config);
    const auto title = [&](std::string url, std::string key) {
        return testing::runOnMain(
            main, MeetingProcessingAuthorizationScope::withAuthorization(
                      authorization,
                      CloudEgressPrivacyDispatchScope::withPermit(
                          CloudEgressPrivacyDispatchPermit(projection),
                          MeetingProcessingLiveDispatchScope::withValidator(
                              {authorization, testing::liveProvider(main, live)},
                              T::generateTitle(std::move(url), std::move(key), "m", "s", "the excerpts", 10, {}, std::nullopt)))));
    };
    EXPECT_EQ(title("https://api.openai.com/v1/chat/completions", "k"), "Title");
    ASSERT_EQ(openAI.hitCount(), 1u);
    EXPECT_EQ(Json::parse(openAI.requests()[0].body)["max_completion_tokens"], 10);

    EXPECT_EQ(title("http://llm.example.com/v1/chat/completions", "k"), std::nullopt);
    openAI.serve("/v1/chat/completions", ServiceStandIn::Reply::withStatus(500, R"({"error":"x"})"));
    EXPECT_EQ(title("https://api.openai.com/v1/chat/completions", "k"), std::nullopt);
    EXPECT_EQ(openAI.hitCount(), 2u) << "the key never went over plain http";
}

}  // namespace
}  // namespace tandrel
