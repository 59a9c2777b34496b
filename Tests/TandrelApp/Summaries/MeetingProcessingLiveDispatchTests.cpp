#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/ProcessingFixtures.hpp"
#include "Support/SummaryStandIns.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelApp/Summaries/MeetingProcessingLiveDispatchValidator.hpp"

namespace tandrel {
namespace {

using Code = MeetingProcessingAuthorizationError::Code;

// The backend id of the validator bound where the task runs; empty when none is.
Task<std::string> boundBackend() {
    const auto validator = MeetingProcessingLiveDispatchScope::current();
    co_return validator ? validator->authorization.backendID : std::string();
}

Task<std::vector<std::string>> outerThenInnerThenOuter(MeetingProcessingLiveDispatchValidator inner) {
    std::vector<std::string> seen;
    seen.push_back(co_await boundBackend());
    Task<std::string> insideInner = MeetingProcessingLiveDispatchScope::withValidator(std::move(inner), boundBackend());
    seen.push_back(co_await insideInner);
    seen.push_back(co_await boundBackend());
    co_return seen;
}

Task<int> validateTimes(MeetingProcessingLiveDispatchValidator validator, int times) {
    for (int i = 0; i < times; ++i) {
        co_await validator.validate();
    }
    co_return times;
}

TEST(MeetingProcessingLiveDispatch, AnInnerBindingHidesTheOuterOneForItsOperationOnly) {
    ManualExecutor main;
    auto live = std::make_shared<std::optional<AppConfig>>();
    const auto ollama = testing::authorized(testing::meetingConfig("ollama"), MeetingProcessingOperation::summary);
    const auto lmStudio = testing::authorized(testing::meetingConfig("lmstudio"), MeetingProcessingOperation::summary);
    const MeetingProcessingLiveDispatchValidator outer{ollama, testing::liveProvider(main, live)};
    const MeetingProcessingLiveDispatchValidator inner{lmStudio, testing::liveProvider(main, live)};

    EXPECT_EQ(testing::runOnMain(main, MeetingProcessingLiveDispatchScope::withValidator(outer, outerThenInnerThenOuter(inner))),
              (std::vector<std::string>{"ollama", "lmstudio", "ollama"}));
    EXPECT_EQ(testing::runOnMain(main, boundBackend()), "") << "nothing outside a binding";
}

TEST(MeetingProcessingLiveDispatch, ReadsTheConfigurationAnewOnTheMainThreadForEveryCheck) {
    ManualExecutor main;
    const AppConfig config = testing::meetingConfig("openai");
    auto live = std::make_shared<std::optional<AppConfig>>(config);
    auto asked = std::make_shared<int>(0);
    const auto summary = testing::authorized(config, MeetingProcessingOperation::summary);
    const MeetingProcessingLiveDispatchValidator validator{summary, testing::liveProvider(main, live, asked)};

    EXPECT_EQ(testing::runOnMain(main, validateTimes(validator, 3)), 3);
    EXPECT_EQ(*asked, 3);

    AppConfig revoked = config;
    revoked.meetingTranscriptEgressConsent.reset();
    *live = revoked;
    try {
        testing::runOnMain(main, validateTimes(validator, 1));
        ADD_FAILURE() << "a withdrawn consent still validated";
    } catch (const MeetingProcessingAuthorizationError& error) {
        EXPECT_EQ(error.errorCode(), Code::authorizationNoLongerPermitted);
    }
}

}  // namespace
}  // namespace tandrel
