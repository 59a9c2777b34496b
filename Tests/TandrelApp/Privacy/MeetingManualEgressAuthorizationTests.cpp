// The consent step of a manual action on a meeting: when it asks, what a yes stores, and what
// each answer gives.
#include <gtest/gtest.h>

#include <optional>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Privacy/EgressConsentPolicy.hpp"
#include "TandrelApp/Privacy/MeetingManualEgressAuthorization.hpp"

namespace tandrel {
namespace {

using Kind = MeetingManualEgressAuthorizationResult::Kind;

AppConfig backend(const char* id, bool consented)
{
    AppConfig config;
    config.meetingSummaryBackend = id;
    if (consented) {
        config.meetingTranscriptEgressConsent = EgressConsentPolicy::meetingConsentRecord(config, {EgressDataClass::meetingTranscript});
    }
    return config;
}

TEST(MeetingManualEgressAuthorization, AsksOnlyForAMissingConsentAndAuthorisesOnlyAfterAStoredYes)
{
    const MeetingProcessingRequest summary{MeetingProcessingTrigger::manualGenerate, MeetingProcessingOperation::summary,
                                           {MeetingProcessingDataClass::transcript}};
    const struct {
        const char* name;
        AppConfig config;
        MeetingProcessingRequest request;
        std::optional<bool> answer;  // none: no prompt is given
        bool saves;
        Kind kind;
        int questions;
    } cases[] = {
        {"an in-process backend", backend("local_llm", false), summary, true, true, Kind::authorized, 0},
        {"a stored consent", backend("openai", true), summary, true, true, Kind::authorized, 0},
        {"a yes that is saved", backend("openai", false), summary, true, true, Kind::authorized, 1},
        {"a no", backend("openai", false), summary, false, true, Kind::declined, 1},
        {"a yes that cannot be saved", backend("openai", false), summary, true, false, Kind::unavailable, 1},
        {"nothing to ask with", backend("openai", false), summary, std::nullopt, true, Kind::unavailable, 0},
        {"an operation the action does not stand for", backend("openai", false),
         {MeetingProcessingTrigger::manualCleanup, MeetingProcessingOperation::summary, {MeetingProcessingDataClass::transcript}},
         true, true, Kind::unavailable, 0},
    };
    for (const auto& each : cases) {
        ManualExecutor main;
        int questions = 0;
        std::optional<EgressConsentRecord> stored;
        MeetingManualEgressAuthorization::Prompt prompt;
        if (each.answer) {
            prompt = [&questions, answer = *each.answer](EgressConsentDisclosure disclosure) -> Task<bool> {
                ++questions;
                EXPECT_EQ(disclosure.title, "Share meeting content with OpenAI?");
                co_return answer;
            };
        }
        const auto persist = [&](EgressConsentRecord grant) -> std::optional<AppConfig> {
            if (!each.saves) {
                return std::nullopt;
            }
            stored = grant;
            AppConfig granted = each.config;
            granted.meetingTranscriptEgressConsent = grant;
            return granted;
        };
        std::optional<MeetingManualEgressAuthorizationResult> result;
        [](auto request, auto config, auto ask, auto store, auto* out) -> Task<void> {
            *out = co_await MeetingManualEgressAuthorization::authorize(request, config, ask, store);
        }(each.request, each.config, prompt, MeetingManualEgressAuthorization::Persist(persist), &result)
            .start(main);
        main.runUntilIdle();
        ASSERT_TRUE(result) << each.name;
        EXPECT_EQ(result->kind, each.kind) << each.name;
        EXPECT_EQ(result->authorization.has_value(), each.kind == Kind::authorized) << each.name;
        EXPECT_EQ(questions, each.questions) << each.name;
        EXPECT_EQ(stored.has_value(), each.questions == 1 && each.answer == true && each.saves) << each.name;
    }
}

}  // namespace
}  // namespace tandrel
