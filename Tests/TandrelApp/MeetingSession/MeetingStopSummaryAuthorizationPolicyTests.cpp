#include "TandrelApp/MeetingSession/MeetingStopSummaryAuthorizationPolicy.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "TandrelApp/Privacy/MeetingContextCollectionPolicy.hpp"

namespace tandrel {
namespace {

using DataClass = MeetingProcessingDataClass;

AppConfig localConfig() {
    AppConfig config;
    config.meetingSummaryBackend = "ollama";
    config.meetingAutoNotesPolicy = "local_only";
    config.enableScreenContext = true;
    return config;
}

Task<std::optional<AppConfig>> giveConfig(std::optional<AppConfig> config) { co_return config; }
Task<std::optional<AppConfig>> failConfig() {
    throw std::runtime_error("settings unavailable");
    co_return std::nullopt;
}
Task<std::optional<std::string>> giveNotes(std::optional<std::string> notes) { co_return notes; }

MeetingContextCaptureScope captureScope() {
    MeetingContextCaptureScope scope;
    scope.sourceBundleID = "org.example.call";
    return scope;
}

MeetingStopSummaryDecision resolve(MeetingCapturedVisualContext context, std::optional<std::string> notes,
                                   MeetingStopSummaryAuthorizationPolicy::ConfigProvider config) {
    auto task = MeetingStopSummaryAuthorizationPolicy::resolve(std::move(context), captureScope(),
                                                               [notes] { return giveNotes(notes); }, std::move(config));
    return testing::blockingWait(task, BackgroundPool::shared());
}

std::set<DataClass> granted(const MeetingStopSummaryDecision& decision) {
    return decision.authorization ? decision.authorization->request.dataClasses : std::set<DataClass>{};
}

TEST(MeetingStopSummaryAuthorizationPolicy, VisualContextNeedsTheCaptureScopeTheConsentStillAllows) {
    const auto config = localConfig();
    const auto allowed = MeetingContextCollectionPolicy::authorizedScope(config, captureScope());
    ASSERT_TRUE(allowed);
    auto otherIdentity = *allowed;
    otherIdentity.authorizationIdentity = UUID::random();
    struct Case {
        const char* name;
        std::optional<MeetingContextCaptureScope> capturedUnder;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"captured under the allowed scope", allowed, "Slide 3: budget"},
        {"a different consent identity", otherIdentity, ""},
        {"captured under no scope", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto decision = resolve({"Slide 3: budget", c.capturedUnder}, std::nullopt, [config] { return giveConfig(config); });
        EXPECT_EQ(decision.visualContext, c.expected) << c.name;
        ASSERT_TRUE(decision.authorization) << c.name;
        EXPECT_EQ(granted(decision).count(DataClass::visualContext), c.expected.empty() ? 0u : 1u) << c.name;
    }
}

TEST(MeetingStopSummaryAuthorizationPolicy, BlankManualNotesAreKeptButAddNoDataClass) {
    const auto config = localConfig();
    const auto blank = resolve({}, std::string(" \n "), [config] { return giveConfig(config); });
    EXPECT_EQ(blank.manualNotes, " \n ");
    EXPECT_EQ(granted(blank), std::set<DataClass>{DataClass::transcript});
    const auto written = resolve({}, std::string("Ask about Q3"), [config] { return giveConfig(config); });
    EXPECT_EQ(granted(written), (std::set<DataClass>{DataClass::transcript, DataClass::manualNotes}));
}

TEST(MeetingStopSummaryAuthorizationPolicy, NoConfigurationOrADenialGivesNoAuthorization) {
    const auto allowed = MeetingContextCollectionPolicy::authorizedScope(localConfig(), captureScope());
    for (const auto& provider : std::vector<MeetingStopSummaryAuthorizationPolicy::ConfigProvider>{
             [] { return failConfig(); }, [] { return giveConfig(std::nullopt); }}) {
        const auto decision = resolve({"screen text", allowed}, std::string("notes"), provider);
        EXPECT_FALSE(decision.config);
        EXPECT_FALSE(decision.authorization);
        EXPECT_EQ(decision.visualContext, "");
        EXPECT_EQ(decision.manualNotes, "notes");
    }
    auto remote = localConfig();
    remote.meetingSummaryBackend = "openai";
    const auto denied = resolve({}, std::nullopt, [remote] { return giveConfig(remote); });
    EXPECT_TRUE(denied.config);
    EXPECT_FALSE(denied.authorization);
}

}  // namespace
}  // namespace tandrel
