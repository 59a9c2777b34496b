#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "Support/SummaryStandInsRun.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Summaries/AppleIntelligenceTitleGenerationError.hpp"
#include "TandrelApp/SummaryBackends/AppleIntelligenceSummaryBackend.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using Availability = SystemLanguageModel::Availability;
using Generation = SystemLanguageModelGenerationError::Case;
using TitleCase = AppleIntelligenceTitleGenerationError::Case;
namespace Gate = AppleIntelligenceLanguageGate;

class FixedRecognizer final : public LanguageRecognizer {
public:
    explicit FixedRecognizer(std::vector<Hypothesis> hypotheses) : hypotheses_(std::move(hypotheses)) {}
    std::vector<Hypothesis> hypotheses(const std::string&, std::size_t maximumCount) const override {
        std::vector<Hypothesis> top = hypotheses_;
        top.resize(std::min(top.size(), maximumCount));
        return top;
    }

private:
    std::vector<Hypothesis> hypotheses_;
};

class ScriptedSystemModel final : public SystemLanguageModel {
public:
    Availability available = Availability::available;
    std::set<std::string> languages{"en", "de"};
    std::string answer = "The notes.";
    std::optional<Generation> failure;
    mutable std::vector<std::pair<std::string, bool>> asked;  // instructions, greedy

    Availability availability() const override { return available; }
    std::set<std::string> supportedLanguageCodes() const override { return languages; }
    Task<std::string> respond(std::string instructions, std::string, bool greedy) const override {
        asked.emplace_back(instructions, greedy);
        if (failure) {
            throw SystemLanguageModelGenerationError(*failure);
        }
        co_return answer;
    }
};

const std::string english = "Let us review the roadmap and agree on the next steps for the release.";

TEST(AppleIntelligenceLanguageGate, AssumesALanguageOnlyWhenTheRecognizerIsSure) {
    struct Case {
        const char* what;
        std::string sample;
        std::vector<LanguageRecognizer::Hypothesis> hypotheses;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"fewer than 20 letters", "12345 67890 !!! abc", {{"en", 0.99}}, std::nullopt},
        {"a top probability of 0.5", english, {{"en", 0.5}}, std::nullopt},
        {"a lead under 0.2", english, {{"en", 0.6}, {"de", 0.45}}, std::nullopt},
        {"a single hypothesis of 0.56", english, {{"en", 0.56}}, "en"},
        {"undetermined", english, {{"und", 0.9}}, std::nullopt},
        {"a code in capitals", english, {{"zh-Hans", 0.9}, {"ja", 0.05}}, "zh-hans"},
        {"no hypothesis", english, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const FixedRecognizer recognizer(c.hypotheses);
        EXPECT_EQ(Gate::dominantLanguageCode(c.sample, &recognizer), c.code) << c.what;
    }
    EXPECT_EQ(Gate::dominantLanguageCode(english, nullptr), std::nullopt) << "without a recognizer no language is assumed";

    const FixedRecognizer german({{"de", 0.9}});
    EXPECT_EQ(Gate::unsupportedLanguageName(english, {"de", "en"}, &german), std::nullopt);
    EXPECT_EQ(Gate::titleOutputLanguageInstruction(english, &german), "You MUST respond in German.");
    const FixedRecognizer chinese({{"zh-hans", 0.9}});
    EXPECT_EQ(Gate::unsupportedLanguageName(english, {"en"}, &chinese), "Chinese");
    EXPECT_EQ(Gate::unsupportedLanguageName(english, {"zh"}, &chinese), std::nullopt) << "looked up by its base code";
    EXPECT_EQ(Gate::unsupportedLanguageName(english, {}, &chinese), std::nullopt) << "an empty supported set accepts everything";
}

class AppleIntelligenceBackendTest : public ::testing::Test {
protected:
    ManualExecutor main;
    std::shared_ptr<ScriptedSystemModel> model = std::make_shared<ScriptedSystemModel>();
    std::shared_ptr<FixedRecognizer> recognizer;

    AppleIntelligenceSummaryBackend backend() const { return AppleIntelligenceSummaryBackend("apple_intelligence", {model, model, recognizer}); }

    std::optional<AppleIntelligenceTitleGenerationError> titleFailure() {
        try {
            testing::runOnMain(main, backend().generateTitle(english, {}));
        } catch (const AppleIntelligenceTitleGenerationError& error) {
            return error;
        }
        return std::nullopt;
    }
    std::optional<std::string> notesFailure() {
        try {
            testing::runOnMain(main, backend().summarize(english, "t", std::nullopt, std::nullopt, {}, {}, std::nullopt));
        } catch (const SummaryError& error) {
            EXPECT_EQ(error.backend(), "Apple Intelligence");
            EXPECT_FALSE(error.statusCode()) << "never a reason for the local fallback";
            return error.message();
        }
        return std::nullopt;
    }
};

TEST_F(AppleIntelligenceBackendTest, OnLinuxThePlatformModelIsUnavailable) {
    const AppleIntelligenceSummaryBackend onThisSystem;
    try {
        testing::runOnMain(main, onThisSystem.summarize(english, "t", std::nullopt, std::nullopt, {}, {}, std::nullopt));
        ADD_FAILURE() << "the notes request did not fail";
    } catch (const SummaryError& error) {
        EXPECT_EQ(error.message(), "Apple Intelligence is unavailable.");
    }
    testing::StandardErrorCapture capture;
    EXPECT_THROW(testing::runOnMain(main, onThisSystem.generateTitle(english, {})), AppleIntelligenceTitleGenerationError);
    EXPECT_NE(capture.finish().find("apple_intelligence_title_generation_failed"), std::string::npos);
}

TEST_F(AppleIntelligenceBackendTest, UnavailabilityMapsToItsTexts) {
    struct Case {
        Availability availability;
        TitleCase title;
        std::string notes;
    };
    const Case cases[] = {
        {Availability::deviceNotEligible, TitleCase::deviceNotEligible, "This Mac doesn't support Apple Intelligence."},
        {Availability::notEnabled, TitleCase::notEnabled, "Turn on Apple Intelligence in System Settings to use this backend."},
        {Availability::modelNotReady, TitleCase::modelNotReady, "The Apple Intelligence model is still getting ready — try again shortly."},
        {Availability::otherReason, TitleCase::failed, "Apple Intelligence is unavailable."},
    };
    for (const Case& c : cases) {
        model->available = c.availability;
        EXPECT_EQ(titleFailure()->errorCase(), c.title);
        EXPECT_EQ(notesFailure(), c.notes);
    }
    model->available = Availability::notEnabled;
    EXPECT_EQ(titleFailure()->description(), "Turn on Apple Intelligence in System Settings, then try again.");
}

TEST_F(AppleIntelligenceBackendTest, EveryGenerationErrorHasItsTitleErrorAndNotesText) {
    struct Case {
        Generation generation;
        TitleCase title;
        std::string notes;
    };
    const std::string other = "Apple Intelligence could not complete the request.";
    const Case cases[] = {
        {Generation::exceededContextWindowSize, TitleCase::contextWindow,
         "This meeting is too long for the on-device model — use the Local (built-in) or a cloud backend for long transcripts."},
        {Generation::assetsUnavailable, TitleCase::assetsUnavailable, "The Apple Intelligence model assets aren't ready — try again shortly."},
        {Generation::guardrailViolation, TitleCase::guardrail, "Apple Intelligence declined this content (safety guardrails)."},
        {Generation::unsupportedGuide, TitleCase::invalidOutput, other},
        {Generation::decodingFailure, TitleCase::invalidOutput, other},
        {Generation::unsupportedLanguageOrLocale, TitleCase::unsupportedLanguage,
         "Apple Intelligence doesn't support this meeting's language — switch to the Local (built-in) backend for this one."},
        {Generation::rateLimited, TitleCase::busy, other},
        {Generation::concurrentRequests, TitleCase::busy, other},
        {Generation::refusal, TitleCase::refused, other},
        {Generation::other, TitleCase::failed, other},
    };
    for (const Case& c : cases) {
        model->failure = c.generation;
        testing::StandardErrorCapture capture;
        const auto title = titleFailure();
        const std::string logged = capture.finish();
        ASSERT_TRUE(title);
        EXPECT_EQ(title->errorCase(), c.title);
        EXPECT_NE(logged.find(std::string(title->logToken().view())), std::string::npos) << "logged with its reason";
        EXPECT_EQ(notesFailure(), c.notes);
    }
}

TEST_F(AppleIntelligenceBackendTest, TitlesAreGreedyPinnedToTheLanguageAndUnquoted) {
    recognizer = std::make_shared<FixedRecognizer>(std::vector<LanguageRecognizer::Hypothesis>{{"de", 0.9}});
    model->answer = "\"Planung der Freigabe\"";
    EXPECT_EQ(testing::runOnMain(main, backend().generateTitle(english, {})), "Planung der Freigabe");
    ASSERT_EQ(model->asked.size(), 1u);
    EXPECT_EQ(model->asked.back().first, std::string(meetingTitleInstruction) + "\nYou MUST respond in German.");
    EXPECT_TRUE(model->asked.back().second);

    model->answer = " \" \" ";
    testing::StandardErrorCapture capture;
    EXPECT_EQ(titleFailure()->errorCase(), TitleCase::invalidOutput);
    EXPECT_NE(capture.finish().find("invalid_output"), std::string::npos);

    model->answer = "   ";
    EXPECT_EQ(notesFailure(), "The on-device model returned no output.");

    recognizer = std::make_shared<FixedRecognizer>(std::vector<LanguageRecognizer::Hypothesis>{{"zh-hans", 0.9}});
    EXPECT_EQ(notesFailure(), "Apple Intelligence doesn't support Chinese yet — use the Local (built-in) backend or a cloud backend for this meeting.");
    EXPECT_EQ(titleFailure()->description(), "Apple Intelligence can't create titles from Chinese meeting content yet. Rename this meeting manually.");
}

}  // namespace
}  // namespace tandrel
