#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "Support/ProcessingFixtures.hpp"
#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelApp/Configuration/MeetingSummaryBackendOption.hpp"
#include "TandrelApp/Configuration/SummaryModelPreset.hpp"
#include "TandrelApp/Configuration/SummaryReasoningEffort.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Summaries/MeetingSummaryPrivacy.hpp"
#include "TandrelApp/Summaries/SummaryBackendCatalog.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using Client = MeetingSummaryClient;

TEST(SummaryPrompts, CutLongTranscriptsIntoThreeLabelledExcerpts) {
    const std::string whole = "\r\n" + std::string(2699, 'a') + "é\r\n";
    EXPECT_EQ(Client::titleTranscriptExcerpt(whole, 900), std::string(2699, 'a') + "é");
    EXPECT_EQ(Client::titleTranscriptExcerpt("  x  ", 0), "x");
    EXPECT_EQ(Client::titleTranscriptExcerpt("", 900), "");

    const std::string longer = std::string(900, 'o') + std::string(900, 'm') + std::string(901, 'c');
    EXPECT_EQ(Client::titleTranscriptExcerpt(longer, 900), "Opening excerpt:\n" + std::string(900, 'o') + "\n\nMiddle excerpt:\n" +
                                                                std::string(900, 'm') + "\n\nClosing excerpt:\n" + std::string(900, 'c'));
}

TEST(SummaryPrompts, BuildTheInstructionsAndTheUserTextFromWhatIsPresent) {
    const MeetingTemplateSnapshot snapshot{"t", "General", MeetingTemplateKind::builtin, "## Summary"};
    const std::string plain = Client::summaryInstructions(snapshot, std::string(" \n "), std::nullopt);
    EXPECT_EQ(plain.substr(plain.size() - std::string("\n\nFollow this note template exactly:\n\n## Summary").size()),
              "\n\nFollow this note template exactly:\n\n## Summary");
    EXPECT_EQ(plain.size(), 624u + std::string("\n\nFollow this note template exactly:\n\n## Summary").size());
    EXPECT_EQ(Client::summaryInstructions(snapshot, std::string("n"), std::string("m")).size(), plain.size() + 144 + 447);

    testing::StandardErrorCapture capture;
    EXPECT_EQ(Client::summaryUserPrompt("T", "Weekly", std::nullopt, std::nullopt, std::string("   "), true),
              "Meeting title: Weekly\n\nRaw transcript:\nT");
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("summary_prompt_prepared visual_context_included=false visual_context_characters=0"), std::string::npos) << logged;
    EXPECT_NE(logged.find("[summary] prompt_visualcontextincluded"), std::string::npos) << logged;
    EXPECT_EQ(Client::summaryUserPrompt("T", "", std::string(" old "), std::string(" mine "), std::string(" screen "), false),
              "Meeting title: \n\nMeeting context captured during the meeting:\n screen \n---\n\n"
              "Current generated notes to preserve and reformat:\nold\n\n"
              "Protected written notes typed by the user during the meeting. Preserve these verbatim and place them where they "
              "belong in the summary:\nmine\n\nRaw transcript:\nT");
}

TEST(SummaryPrompts, AcceptOnlyTitlesThatAreNoRefusalOrPreamble) {
    struct Case {
        std::optional<std::string> raw;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {" \u201CQ3 Sprint Planning\u201D ", "Q3 Sprint Planning"},
        {"'\"Budget Review\"'", "Budget Review"},
        {std::nullopt, std::nullopt},
        {"ab", std::nullopt},
        {std::string(97, 'a'), std::nullopt},
        {std::string(96, 'a'), std::string(96, 'a')},
        {"Line one\nline two", std::nullopt},
        {"TITLE: Budget", std::nullopt},
        {"Here\u2019s the title: Budget", std::nullopt},
        {"SORRY, I cannot", std::nullopt},
        {"Sorry Budget Review", std::nullopt},
        {"D\u00E9sol\u00E9, je ne peux pas", std::nullopt},
        {"# Budget", std::nullopt},
        {"- Budget", std::nullopt},
        {"\u0110\u00E2y l\u00E0 ti\u00EAu \u0111\u1EC1 Budget", std::nullopt},
        {"\u7533\u3057\u8A33\u3042\u308A\u307E\u305B\u3093", std::nullopt},
        {"Sorting Hat Review", "Sorting Hat Review"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Client::validatedGeneratedTitle(c.raw), c.title) << c.raw.value_or("(none)");
    }
}

TEST(SummaryPrompts, RetainWrittenNotesTheModelLeftOut) {
    const std::string longNote = "Remember that the vendor contract renewal needs legal review first";
    struct Case {
        const char* what;
        std::string generated;
        std::optional<std::string> manual;
        std::string result;
    };
    const Case cases[] = {
        {"checkbox item present as a bullet", "## Notes\n* Call DANA  tomorrow\n", "- [ ] call dana tomorrow", "## Notes\n* Call DANA  tomorrow"},
        {"missing item appended", "## Notes\n- other", " \t- [ ] call Dana\t", "## Notes\n- other\n\n### Written notes\n\n- [ ] call Dana"},
        {"long note quoted in a paragraph", "We agreed: remember that the vendor contract renewal needs legal review first, then sign.",
         longNote, "We agreed: remember that the vendor contract renewal needs legal review first, then sign."},
        {"short note only inside a longer line", "We will call Dana soon.", "call Dana",
         "We will call Dana soon.\n\n### Written notes\n\ncall Dana"},
        {"nothing generated", "  ", "1. first\n2) second", "### Written notes\n\n1. first\n2) second"},
        {"blank notes keep the answer byte for byte", "  answer \n", std::string(" \n "), "  answer \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Client::notesByRetainingManualNotes(c.generated, c.manual), c.result) << c.what;
    }
    EXPECT_EQ(Client::manualNoteBlocks("- item\nprose line"), (std::vector<std::string>{"- item\nprose line"}));
    EXPECT_EQ(Client::manualNoteBlocks("1. one\n\n 2) two "), (std::vector<std::string>{"1. one", "2) two"}));
    EXPECT_EQ(Client::manualNoteBlocks(" \r\n "), std::vector<std::string>{});
}

TEST(SummaryPrompts, FailureNotesKeepTheWrittenNotesAndTheTranscript) {
    EXPECT_EQ(Client::summaryFailureNotes("raw words", " Standup ", std::make_exception_ptr(std::runtime_error("x")), std::nullopt),
              "## Summary failed\n\nMeeting: Standup\n\nVelloro could not generate structured meeting notes.\n\n"
              "The summary provider could not complete the request. Try again.\n\n## Raw Transcript\n\nraw words");
    const SummaryError failure = SummaryError::server("OpenAI", 502, "x");
    EXPECT_EQ(Client::summaryFailureNotes("raw", "", std::make_exception_ptr(failure), std::string(" mine ")),
              "## Summary failed\n\nVelloro could not generate structured meeting notes.\n\n" + failure.description() +
                  "\n\n### Written notes\n\nmine\n\n## Raw Transcript\n\nraw");
}

TEST(SummaryPrompts, AutoRenameWorksFromStructuredNotesOrTheBestTranscript) {
    using Source = Client::AutoRenameTitleSource;
    EXPECT_EQ(Client::preferredAutoRenameTitleSource(" notes ", MeetingNotesState::structuredNotes, std::nullopt, "raw"),
              (Source{"notes", {MeetingProcessingDataClass::existingNotes}}));
    EXPECT_EQ(Client::preferredAutoRenameTitleSource("notes", MeetingNotesState::rawTranscriptFallback, std::string(" clean "), "raw"),
              (Source{"clean", {MeetingProcessingDataClass::transcript}}));
    EXPECT_EQ(Client::preferredAutoRenameTitleSource("", MeetingNotesState::missing, std::string(" "), " raw "),
              (Source{"raw", {MeetingProcessingDataClass::transcript}}));
    EXPECT_EQ(Client::preferredAutoRenameTitleSource(" ", MeetingNotesState::structuredNotes, std::nullopt, "\n"), std::nullopt);
}

TEST(SummaryReasoningEffort, SendsMaxOnlyToModelsThatTakeIt) {
    struct Case {
        const char* model;
        bool supportsMax;
    };
    const Case cases[] = {{"gpt-5.5", false}, {"gpt-5.6-luna", true}, {"gpt-5", false}, {"gpt-4.9", false}, {"gpt-6", true},
                          {"gpt-5.10", true}, {"  GPT-5.6-LUNA ", true}, {"gpt-", true},  {"o3-mini", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(supportsMaxReasoningEffort(c.model), c.supportsMax) << c.model;
    }
    EXPECT_EQ(reasoningEffortWireValue(SummaryReasoningEffort::max, "gpt-5.5"), "xhigh");
    EXPECT_EQ(reasoningEffortWireValue(SummaryReasoningEffort::max, "gpt-5.6-luna"), "max");
    EXPECT_EQ(reasoningEffortWireValue(SummaryReasoningEffort::automatic, "gpt-5.6"), std::nullopt);
    EXPECT_EQ(reasoningEffortWireValue(displayedReasoningEffort("  HIGH \n"), "gpt-5"), "high");
    EXPECT_EQ(displayedReasoningEffort("extreme"), SummaryReasoningEffort::automatic);
    EXPECT_EQ(fromRawValue<SummaryReasoningEffort>("High"), std::nullopt);
}

TEST(SummaryBackendInterface, OptionsCarryTheirTokensAndMenusTheCurrentModel) {
    EXPECT_EQ(MeetingSummaryBackendOption({"OpenAI", "OpenAI"}).diagnosticToken().view(), "unknown");
    for (const auto& option : MeetingSummaryBackendOption::all()) {
        EXPECT_EQ(option.diagnosticToken().view(), option.backend);
    }
    EXPECT_NE((MeetingSummaryBackendOption{"openai", "OpenAI"}), (MeetingSummaryBackendOption{"openai", "OpenAI API"}));
    const std::vector<SummaryModelPreset> presets{{"gpt-5", "GPT-5"}, {"gpt-5-mini", "GPT-5 Mini"}};
    EXPECT_EQ(SummaryModelPreset::menuPresets({}, "  "), std::vector<SummaryModelPreset>{});
    EXPECT_EQ(SummaryModelPreset::menuPresets({}, " mine "), (std::vector<SummaryModelPreset>{{"mine", "Custom: mine"}}));
    EXPECT_EQ(SummaryModelPreset::menuPresets(presets, "gpt-5-mini"), presets);
    EXPECT_EQ(SummaryModelPreset::menuPresets(presets, "GPT-5").back(), (SummaryModelPreset{"GPT-5", "Custom: GPT-5"}));
}

TEST(SummaryBackendSelection, MatchesTheStoredIdExactly) {
    for (const char* id : {"chatgpt", "openrouter", "ollama", "lmstudio", "local_llm", "apple_intelligence", "custom_llm", "openai"}) {
        const auto backend = Client::adapter(id, AppConfig{});
        ASSERT_TRUE(backend) << id;
        EXPECT_EQ(backend->id(), id);
    }
    for (const char* id : {"ChatGPT", " chatgpt", "chatgpt ", "", "anthropic"}) {
        EXPECT_EQ(Client::adapter(id, AppConfig{}), nullptr) << id;
    }
    // A backend this program was built without fails with a clear error.
    SummaryBackendCatalog::install({});
    try {
        testing::blockingWait(Client::adapter("ollama", AppConfig{})->sendChat("s", "u", AppConfig{}, std::nullopt), BackgroundPool::shared());
        ADD_FAILURE() << "an unbuilt backend answered";
    } catch (const SummaryError& error) {
        EXPECT_EQ(error.backend(), "Ollama");
        EXPECT_EQ(error.errorCase(), SummaryError::Case::server);
        EXPECT_EQ(error.description().rfind("Ollama could not generate meeting notes.", 0), 0u);
    }
}

TEST(SummaryPrivacyProjection, ProjectsEveryTextOnceAndLeavesBlanksAlone) {
    const CloudEgressPrivacyGateway gateway{testing::meetingDetector()};
    const auto inputs = testing::blockingWait(
        MeetingSummaryPrivacy::projectSummary({"Alice Johnson mailed alice@example.com", "", {"id", "Name", MeetingTemplateKind::custom, "Ask Bob Stone"},
                                               std::string(" \n "), std::nullopt, std::nullopt},
                                              gateway),
        BackgroundPool::shared());
    EXPECT_EQ(inputs.transcript.find("Alice Johnson"), std::string::npos);
    EXPECT_EQ(inputs.transcript.find("alice@example.com"), std::string::npos);
    EXPECT_EQ(inputs.meetingTitle, "");
    EXPECT_EQ(inputs.templateSnapshot.id, "id");
    EXPECT_EQ(inputs.templateSnapshot.name, "Name");
    EXPECT_EQ(inputs.templateSnapshot.kind, MeetingTemplateKind::custom);
    EXPECT_EQ(inputs.templateSnapshot.prompt.find("Bob Stone"), std::string::npos);
    EXPECT_EQ(inputs.existingNotes, " \n ");
    EXPECT_EQ(inputs.manualNotes, std::nullopt);
    EXPECT_EQ(inputs.projection.projection.receipt.fieldIDs, (std::vector<std::string>{"transcript", "meeting_title", "template_prompt"}));
}

}  // namespace
}  // namespace tandrel
