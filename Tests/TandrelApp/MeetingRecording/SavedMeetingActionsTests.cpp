#include "TandrelApp/MeetingRecording/SavedMeetingActions.hpp"

#include <gtest/gtest.h>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Support/ProcessingFixtures.hpp"
#include "Support/SummaryStandIns.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationAdmissionError.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/AppShell/MeetingRetranscriptionError.hpp"
#include "TandrelApp/MeetingRecording/SavedMeetingActionErrors.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

// A title model that lets the test act while it "works", then answers its title.
class FakeTitleAdapter final : public SummaryBackendAdapter {
public:
    std::string id() const override { return "apple_intelligence"; }
    Task<std::string> summarize(std::string, std::string, std::optional<std::string>, std::optional<std::string>, AppConfig,
                                MeetingTemplateSnapshot, std::optional<std::string>) const override {
        co_return "";
    }
    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig) const override {
        asked.push_back(transcript);
        if (whileWorking) {
            whileWorking();
        }
        co_return title;
    }
    Task<std::string> sendChat(std::string, std::string, AppConfig, std::optional<std::string>) const override { co_return ""; }

    std::optional<std::string> title;
    std::function<void()> whileWorking;
    mutable std::vector<std::string> asked;
};

struct Outcome {
    bool delivered = false;
    std::exception_ptr error;
    std::optional<std::string> title;

    template <class E>
    bool is() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
    std::string description() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const std::exception& caught) {
            return caught.what();
        }
        return "";
    }
};

class SavedMeetingActionsTest : public ::testing::Test {
public:
    void SetUp() override {
        store.prepareForUse();
        state.setDatabaseAvailability(DatabaseAvailabilityState::available());
        config.meetingSummaryBackend = "local_llm";
        host.config = [this] { return config; };
        host.requireDatabaseAvailable = [this](DatabaseActionBoundary) { return libraryAvailable; };
        host.transitionDatabaseUnavailable = [](DatabaseUnavailableReasonCode) {};
        host.syncAppState = [this] { ++syncs; };
        host.waitForFreshSnapshot = []() -> Task<std::optional<AppDatabaseSnapshotRefreshOutcome>> {
            co_return AppDatabaseSnapshotRefreshOutcome::published;
        };
        host.activeMeetingID = [this] { return activeMeetingID; };
        host.staleLiveMeetingRecoveryFailures = [this] { return staleFailures; };
        host.forgetLiveMeetingTitle = [this](std::int64_t id) { forgottenTitles.push_back(id); };
        host.titleAdapterOverride = titleModel;
        host.titleFallbackAdapter = std::make_shared<testing::StandInLocalBackend>("");
        host.cleanupAdapterOverride = std::make_shared<testing::StandInLocalBackend>("");
        actions = SavedMeetingActions::make(main, store, state, editor, host);
    }

    std::int64_t insert(const std::string& title, const std::string& transcript, const std::string& notes = "") {
        return store.insertMeeting({title, std::nullopt, Date{}, Date{}, transcript, notes, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                   MeetingSource::meeting, {});
    }
    MeetingRecord stored(std::int64_t id) { return *store.meeting(id); }

    SavedMeetingActions::Completion into(Outcome& outcome) {
        return [&outcome](std::exception_ptr error) {
            EXPECT_FALSE(outcome.delivered) << "completed twice";
            outcome.delivered = true;
            outcome.error = std::move(error);
        };
    }
    SavedMeetingActions::TitleCompletion titleInto(Outcome& outcome) {
        return [&outcome](std::optional<std::string> title, std::exception_ptr error) {
            EXPECT_FALSE(outcome.delivered) << "completed twice";
            outcome.delivered = true;
            outcome.title = std::move(title);
            outcome.error = std::move(error);
        };
    }

    static SavedMeetingActions::AuthorizationProvider consent(MeetingManualEgressAuthorizationResult::Kind kind) {
        return [kind]() -> Task<MeetingManualEgressAuthorizationResult> {
            AppConfig local;
            local.meetingSummaryBackend = "local_llm";
            co_return MeetingManualEgressAuthorizationResult{
                kind, testing::authorized(local, MeetingProcessingOperation::cleanup)};
        };
    }

    ManualExecutor main;
    SavedMeetingActionsHost host;
    testing::TemporaryDirectory directory;
    DictationStore store{directory / "library.db"};
    AppState state{main};
    MeetingEditorPersistenceRegistry editor;
    AppConfig config;
    bool libraryAvailable = true;
    int syncs = 0;
    std::optional<std::int64_t> activeMeetingID;
    std::set<std::int64_t> staleFailures;
    std::vector<std::int64_t> forgottenTitles;
    std::shared_ptr<FakeTitleAdapter> titleModel = std::make_shared<FakeTitleAdapter>();
    std::shared_ptr<SavedMeetingActions> actions;
};

// --- Transcript clean-up -------------------------------------------------------------------------

TEST_F(SavedMeetingActionsTest, CleanUpStoresTheCleanedRawTranscriptThroughTheSummaryClient) {
    const auto id = insert("Sync", "[00:01] Speaker 1: teh plan");
    store.updateCleanedTranscript(id, std::string("an older clean-up"));
    Outcome outcome;
    main.runNow([&] { actions->cleanUpTranscript(stored(id), MeetingSummaryBackendOption::resolve("local_llm"), into(outcome)); });
    main.runUntilIdle();
    ASSERT_TRUE(outcome.delivered);
    EXPECT_FALSE(outcome.error) << outcome.description();
    // The stand-in answers with the prompt it was sent: the raw transcript, not the older clean-up.
    const auto cleaned = stored(id).cleanedTranscript;
    ASSERT_TRUE(cleaned);
    EXPECT_NE(cleaned->find("teh plan"), std::string::npos);
    EXPECT_EQ(cleaned->find("older"), std::string::npos);
}

TEST_F(SavedMeetingActionsTest, ATranscriptEditedWhileItWasCleanedKeepsTheEdit) {
    const auto id = insert("Sync", "teh plan");
    Outcome outcome;
    main.runNow([&] { actions->cleanUpTranscript(stored(id), consent(MeetingManualEgressAuthorizationResult::Kind::authorized),
                               [&](MeetingProcessingAuthorization) -> Task<std::string> {
                                   store.updateMeetingTranscript(id, "the plan, as the user fixed it");
                                   co_return "the plan";
                               },
                               into(outcome)); });
    main.runUntilIdle();
    ASSERT_TRUE(outcome.delivered);
    EXPECT_TRUE(outcome.is<MeetingTranscriptCleanupError>());
    EXPECT_NE(outcome.description().find("your changes were kept"), std::string::npos);
    EXPECT_EQ(stored(id).rawTranscript, "the plan, as the user fixed it");
    EXPECT_EQ(stored(id).cleanedTranscript, std::nullopt);
}

TEST_F(SavedMeetingActionsTest, CleanUpRefusalsWriteNothing) {
    using Kind = MeetingManualEgressAuthorizationResult::Kind;
    struct Case {
        const char* name;
        Kind consent;
        bool sealed;
        bool available;
        bool cleanerFails;
        bool succeeds;
    };
    const std::vector<Case> cases{
        {"consent declined", Kind::declined, false, true, false, true},
        {"consent unavailable", Kind::unavailable, false, true, false, false},
        {"quitting", Kind::authorized, true, true, false, false},
        {"library unavailable", Kind::authorized, false, false, false, false},
        {"cleaner fails", Kind::authorized, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = insert("Sync", "teh plan");
        state.setIsTerminationAdmissionSealed(c.sealed);
        libraryAvailable = c.available;
        Outcome outcome;
        main.runNow([&] { actions->cleanUpTranscript(stored(id), consent(c.consent),
                                   [&c](MeetingProcessingAuthorization) -> Task<std::string> {
                                       if (c.cleanerFails) {
                                           throw std::runtime_error("model failed");
                                       }
                                       co_return "the plan";
                                   },
                                   into(outcome)); });
        main.runUntilIdle();
        ASSERT_TRUE(outcome.delivered);
        EXPECT_EQ(!outcome.error, c.succeeds) << outcome.description();
        EXPECT_EQ(stored(id).cleanedTranscript, std::nullopt);
        state.setIsTerminationAdmissionSealed(false);
        libraryAvailable = true;
    }
}

TEST_F(SavedMeetingActionsTest, ACleanUpBackendChoiceOverridesOnlyADifferentBackend) {
    AppConfig base;
    base.meetingSummaryBackend = "ollama";
    base.meetingCleanupModel = "llama3";
    AppConfig same = base;
    SavedMeetingActions::meetingCleanupConfigOverride(MeetingSummaryBackendOption::resolve("ollama"))(same);
    EXPECT_EQ(same.meetingCleanupModel, "llama3");
    AppConfig other = base;
    SavedMeetingActions::meetingCleanupConfigOverride(MeetingSummaryBackendOption::resolve("openai"))(other);
    EXPECT_EQ(other.meetingSummaryBackend, "openai");
    EXPECT_EQ(other.meetingCleanupModel, "");
}

TEST_F(SavedMeetingActionsTest, ADirectCleanedTranscriptUpdateClearsAndIsBlockedWhileQuitting) {
    const auto id = insert("Sync", "raw");
    actions->updateMeetingCleanedTranscript(id, std::string("clean"));
    EXPECT_EQ(stored(id).cleanedTranscript, "clean");
    state.setIsTerminationAdmissionSealed(true);
    actions->updateMeetingCleanedTranscript(id, std::nullopt);
    EXPECT_EQ(stored(id).cleanedTranscript, "clean");
    state.setIsTerminationAdmissionSealed(false);
    actions->updateMeetingCleanedTranscript(id, std::nullopt);
    EXPECT_EQ(stored(id).cleanedTranscript, std::nullopt);
    EXPECT_EQ(syncs, 2);
}

// --- Automatic rename ----------------------------------------------------------------------------

TEST_F(SavedMeetingActionsTest, AutoRenameTitlesFromTheBestSourceAndStoresTheTrimmedTitle) {
    titleModel->title = "  Quarterly Budget Review \n";
    const auto id = insert("Untitled", "[00:01] Speaker 1: the budget", "## Summary\nBudget planning");
    Outcome outcome;
    main.runNow([&] { actions->autoRenameMeeting(stored(id), titleInto(outcome)); });
    EXPECT_TRUE(state.autoRenamingMeetingIDs().contains(id));
    main.runUntilIdle();
    ASSERT_TRUE(outcome.delivered);
    EXPECT_FALSE(outcome.error) << outcome.description();
    EXPECT_EQ(outcome.title, "Quarterly Budget Review");
    EXPECT_EQ(stored(id).title, "Quarterly Budget Review");
    ASSERT_EQ(titleModel->asked.size(), 1u);
    EXPECT_NE(titleModel->asked[0].find("Budget planning"), std::string::npos);
    EXPECT_FALSE(state.autoRenamingMeetingIDs().contains(id));
    EXPECT_EQ(forgottenTitles, std::vector<std::int64_t>{id});
}

TEST_F(SavedMeetingActionsTest, AutoRenameDoesNotOverwriteWhatChangedWhileTheTitleWasMade) {
    struct Case {
        const char* name;
        std::function<void(SavedMeetingActionsTest&, std::int64_t)> change;
        std::string expectedTitle;
        MeetingAutoRenameError::Case error;
    };
    const std::vector<Case> cases{
        {"title typed in the editor, not yet saved",
         [](SavedMeetingActionsTest& t, std::int64_t id) { t.editor.registerMutation(id, MeetingEditorPersistenceField::title); },
         "Untitled", MeetingAutoRenameError::Case::meetingChanged},
        {"title typed and saved",
         [](SavedMeetingActionsTest& t, std::int64_t id) { t.store.updateMeetingTitle(id, "Typed by hand"); }, "Typed by hand",
         MeetingAutoRenameError::Case::meetingChanged},
        {"transcript replaced",
         [](SavedMeetingActionsTest& t, std::int64_t id) { t.store.updateMeetingTranscript(id, "a new transcript"); }, "Untitled",
         MeetingAutoRenameError::Case::meetingChanged},
        {"meeting deleted", [](SavedMeetingActionsTest& t, std::int64_t id) { t.store.deleteMeeting(id); }, "",
         MeetingAutoRenameError::Case::meetingNoLongerExists},
    };
    titleModel->title = "Generated Title";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = insert("Untitled", "we talked about the roadmap");
        titleModel->whileWorking = [&] { c.change(*this, id); };
        Outcome outcome;
        main.runNow([&] { actions->autoRenameMeeting(stored(id), titleInto(outcome)); });
        main.runUntilIdle();
        ASSERT_TRUE(outcome.delivered);
        ASSERT_TRUE(outcome.is<MeetingAutoRenameError>()) << outcome.description();
        try {
            std::rethrow_exception(outcome.error);
        } catch (const MeetingAutoRenameError& error) {
            EXPECT_EQ(error.errorCase(), c.error);
        }
        if (const auto meeting = store.meeting(id)) {
            EXPECT_EQ(meeting->title, c.expectedTitle);
        }
        EXPECT_EQ(state.autoRenameErrorMessages().at(id), outcome.description());
    }
}

TEST_F(SavedMeetingActionsTest, AutoRenameRefusesBeforeAnyModelRuns) {
    const auto empty = insert("Untitled", " ");
    Outcome nothing;
    main.runNow([&] { actions->autoRenameMeeting(stored(empty), titleInto(nothing)); });
    EXPECT_EQ(nothing.description(), "This meeting has no notes or transcript to use for a title.");

    titleModel->title = "Generated Title";
    const auto id = insert("Untitled", "we talked about the roadmap");
    Outcome first;
    Outcome second;
    main.runNow([&] { actions->autoRenameMeeting(stored(id), titleInto(first)); });
    main.runNow([&] { actions->autoRenameMeeting(stored(id), titleInto(second)); });
    EXPECT_EQ(second.description(), "Apple Intelligence is already creating a title for this meeting.");
    main.runUntilIdle();
    EXPECT_FALSE(first.error) << first.description();
    EXPECT_EQ(stored(id).title, "Generated Title");

    state.setIsTerminationAdmissionSealed(true);
    Outcome quitting;
    main.runNow([&] { actions->autoRenameMeeting(stored(id), titleInto(quitting)); });
    EXPECT_TRUE(quitting.is<ApplicationTerminationAdmissionError>());
    EXPECT_EQ(titleModel->asked.size(), 1u);
}

// --- New notes -----------------------------------------------------------------------------------

TEST_F(SavedMeetingActionsTest, NewNotesReplaceOnlyTheNotesAndTemplate) {
    const auto id = insert("  ", "raw words", "## Summary\nold");
    store.updateCleanedTranscript(id, std::string("clean words"));
    const MeetingTemplateSnapshot chosen{"interview", "Interview", MeetingTemplateKind::builtin, "Ask about the role."};
    Outcome outcome;
    main.runNow([&] { actions->resummarize(stored(id), chosen, MeetingProcessingTrigger::manualGenerate,
                         [&](MeetingProcessingAuthorization) -> Task<std::string> { co_return "## Summary\nnew notes"; },
                         into(outcome)); });
    main.runUntilIdle();
    ASSERT_TRUE(outcome.delivered);
    EXPECT_FALSE(outcome.error) << outcome.description();
    const auto meeting = stored(id);
    EXPECT_EQ(meeting.formattedNotes, "## Summary\nnew notes");
    EXPECT_EQ(meeting.selectedTemplateID, "interview");
    EXPECT_EQ(meeting.selectedTemplatePrompt, "Ask about the role.");
    EXPECT_EQ(meeting.title, "  ");
    EXPECT_EQ(meeting.cleanedTranscript, "clean words");
}

TEST_F(SavedMeetingActionsTest, NotesTypedWhileNewNotesWereMadeAreKept) {
    const auto id = insert("Sync", "raw words", "## Summary\nold");
    Outcome outcome;
    main.runNow([&] { actions->resummarize(stored(id), {}, MeetingProcessingTrigger::manualGenerate,
                         [&](MeetingProcessingAuthorization) -> Task<std::string> {
                             editor.registerMutation(id, MeetingEditorPersistenceField::formattedNotes);
                             co_return "## Summary\nnew";
                         },
                         into(outcome)); });
    main.runUntilIdle();
    ASSERT_TRUE(outcome.delivered);
    EXPECT_EQ(outcome.description(),
              "The meeting notes changed while new notes were being generated, so the newer edit was kept.");
    EXPECT_EQ(stored(id).formattedNotes, "## Summary\nold");
}

TEST_F(SavedMeetingActionsTest, NewNotesForAManualRequestAskForAMissingConsentOnceAndStoreOnlyAfterAYes) {
    using Trigger = MeetingProcessingTrigger;
    const struct {
        const char* name;
        Trigger trigger;
        bool answer;
        bool saves;
        const char* error;
        const char* notes;
        int questions;
    } cases[] = {
        {"consent given", Trigger::manualGenerate, true, true, "", "## Summary\nnew", 1},
        {"consent declined", Trigger::manualApplyTemplate, false, true, "", "## Summary\nold", 1},
        {"consent not saved", Trigger::manualGenerate, true, false,
         "Meeting processing authorization is no longer valid. Try the action again.", "## Summary\nold", 1},
        {"an automatic request is never asked about", Trigger::transcriptEdit, true, true, "", "## Summary\nold", 0},
    };
    for (const auto& each : cases) {
        config = AppConfig{};
        config.meetingSummaryBackend = "openai";
        int questions = 0;
        host.consentPrompt = [&](EgressConsentDisclosure disclosure) -> Task<bool> {
            ++questions;
            EXPECT_EQ(disclosure.allowButton, "Allow Sharing");
            co_return each.answer;
        };
        host.persistConsent = [&](EgressConsentRecord grant) -> std::optional<AppConfig> {
            if (!each.saves) {
                return std::nullopt;
            }
            config.meetingTranscriptEgressConsent = grant;
            return config;
        };
        actions = SavedMeetingActions::make(main, store, state, editor, host);
        const auto id = insert("Sync", "raw words", "## Summary\nold");
        Outcome outcome;
        main.runNow([&] {
            actions->resummarize(stored(id), {}, each.trigger,
                                 [](MeetingProcessingAuthorization granted) -> Task<std::string> {
                                     EXPECT_EQ(granted.backendID, "openai");
                                     co_return "## Summary\nnew";
                                 },
                                 into(outcome));
        });
        main.runUntilIdle();
        ASSERT_TRUE(outcome.delivered) << each.name;
        EXPECT_EQ(outcome.description(), each.error) << each.name;
        EXPECT_EQ(stored(id).formattedNotes, each.notes) << each.name;
        EXPECT_EQ(questions, each.questions) << each.name;
    }
}

TEST(NotesContextForResummary, CutsAtTheLastHeadingOfTheFirstKindThatOccurs) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> table{
        {"## Summary\nA\n\n## Manual Notes\n\nmine", "## Summary\nA"},
        {"## Summary\nA\n\n### Written notes\n\nw\n\n## Manual Notes\n\nmine", "## Summary\nA"},
        {"## Summary\nA\n\n## Manual Notes\n\nx\n\n### Written notes\n\nw", "## Summary\nA\n\n## Manual Notes\n\nx"},
        {"## Summary\nA\n## Manual Notes\nmine", "## Summary\nA\n## Manual Notes\nmine"},
        {"## Manual Notes\n\nonly mine", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [notes, context] : table) {
        MeetingRecord meeting{};
        meeting.formattedNotes = notes;
        EXPECT_EQ(SavedMeetingActions::notesContextForResummary(meeting), context) << notes;
    }
}

// --- Re-transcription ----------------------------------------------------------------------------

SavedMeetingActions::RetranscriptionOperationProvider preparing(std::string transcript, std::function<void()> whileWorking = {}) {
    return [transcript, whileWorking] {
        return [transcript, whileWorking]() -> Task<MeetingRetranscriptionPreparedResult> {
            if (whileWorking) {
                whileWorking();
            }
            co_return MeetingRetranscriptionPreparedResult{transcript, "## New notes",
                                                           {"standup", "Standup", MeetingTemplateKind::builtin, "List the updates."}};
        };
    };
}

TEST_F(SavedMeetingActionsTest, ARetranscriptionReplacesTranscriptNotesAndTemplate) {
    const auto id = insert("Sync", "[00:10] Speaker 1: hi", "## Old notes");
    store.updateCleanedTranscript(id, std::string("cleaned"));
    Outcome outcome;
    std::optional<bool> runningAtCompletion;
    main.runNow([&] { actions->retranscribe(stored(id), preparing("[00:10] Speaker 1: hello there"), [&](std::exception_ptr error) {
        runningAtCompletion = state.retranscribingMeetingIDs().contains(id);
        into(outcome)(std::move(error));
    }); });
    main.runUntilIdle();
    ASSERT_TRUE(outcome.delivered);
    EXPECT_FALSE(outcome.error) << outcome.description();
    const auto meeting = stored(id);
    EXPECT_EQ(meeting.rawTranscript, "[00:10] Speaker 1: hello there");
    EXPECT_EQ(meeting.formattedNotes, "## New notes");
    EXPECT_EQ(meeting.cleanedTranscript, std::nullopt);
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
    EXPECT_EQ(meeting.selectedTemplateID, "standup");
    EXPECT_EQ(runningAtCompletion, true);
    EXPECT_FALSE(state.retranscribingMeetingIDs().contains(id));
}

TEST_F(SavedMeetingActionsTest, ARetranscriptionThatKeepsThePriorTranscriptStoresNoNewNotes) {
    const auto id = insert("Sync", "[00:10] Alice Smith: hello everyone", "## Notes of Alice's transcript");
    Outcome outcome;
    main.runNow([&] { actions->retranscribe(stored(id), preparing("[00:13] Speaker 1: something else entirely"), into(outcome)); });
    main.runUntilIdle();
    ASSERT_TRUE(outcome.delivered);
    EXPECT_EQ(outcome.description(),
              "The re-transcribed meeting could not be saved. The existing speaker names could not be safely aligned with the "
              "new transcript, so the prior transcript was kept.");
    const auto meeting = stored(id);
    EXPECT_EQ(meeting.rawTranscript, "[00:10] Alice Smith: hello everyone");
    EXPECT_EQ(meeting.formattedNotes, "## Notes of Alice's transcript");
    EXPECT_EQ(meeting.status, MeetingStatus::completed);
}

TEST_F(SavedMeetingActionsTest, ARetranscriptionKeepsEditsMadeWhileItRan) {
    for (const auto field : {MeetingEditorPersistenceField::rawTranscript, MeetingEditorPersistenceField::formattedNotes}) {
        const auto id = insert("Sync", "[00:10] Speaker 1: hi", "## Old notes");
        Outcome outcome;
        main.runNow([&] { actions->retranscribe(stored(id), preparing("[00:10] Speaker 1: hello", [&] {
                                  EXPECT_EQ(stored(id).status, MeetingStatus::processing);
                                  editor.registerMutation(id, field);
                              }),
                              into(outcome)); });
        main.runUntilIdle();
        ASSERT_TRUE(outcome.delivered);
        EXPECT_EQ(outcome.description(),
                  "The transcript or notes changed while re-transcription was running, so the newer edits were kept.");
        EXPECT_EQ(stored(id).rawTranscript, "[00:10] Speaker 1: hi");
        EXPECT_EQ(stored(id).status, MeetingStatus::completed);
    }
}

TEST_F(SavedMeetingActionsTest, ARetranscriptionFailurePutsBackTheStatusItsErrorCallsFor) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        MeetingStatus status;
    };
    const std::vector<Case> cases{
        {"no speech", std::make_exception_ptr(MeetingRetranscriptionError(MeetingRetranscriptionError::Case::emptyTranscript)),
         MeetingStatus::completed},
        {"transcription failed", std::make_exception_ptr(std::runtime_error("engine crashed")), MeetingStatus::failed},
        {"cancelled", std::make_exception_ptr(CancellationError()), MeetingStatus::completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = insert("Sync", "[00:10] Speaker 1: hi");
        Outcome outcome;
        main.runNow([&] { actions->retranscribe(stored(id),
                              [&c] {
                                  return [&c]() -> Task<MeetingRetranscriptionPreparedResult> {
                                      std::rethrow_exception(c.error);
                                      co_return MeetingRetranscriptionPreparedResult{};
                                  };
                              },
                              into(outcome)); });
        main.runUntilIdle();
        ASSERT_TRUE(outcome.delivered);
        EXPECT_TRUE(outcome.error);
        EXPECT_EQ(stored(id).status, c.status);
        EXPECT_EQ(stored(id).rawTranscript, "[00:10] Speaker 1: hi");
    }
}

TEST_F(SavedMeetingActionsTest, ARetranscriptionRefusedAtTheStartNeverMarksTheMeetingProcessing) {
    const auto id = insert("Sync", "[00:10] Speaker 1: hi");
    Outcome refused;
    main.runNow([&] { actions->retranscribe(stored(id),
                          [] () -> SavedMeetingActions::RetranscriptionOperation {
                              throw MeetingRetranscriptionError(MeetingRetranscriptionError::Case::recordingUnavailable);
                          },
                          into(refused)); });
    main.runUntilIdle();
    EXPECT_EQ(refused.description(), "The saved meeting recording is no longer available on disk.");
    EXPECT_EQ(stored(id).status, MeetingStatus::completed);

    Outcome first;
    Outcome second;
    main.runNow([&] { actions->retranscribe(stored(id), preparing("[00:10] Speaker 1: hello"), into(first)); });
    main.runNow([&] { actions->retranscribe(stored(id), preparing("[00:10] Speaker 1: other"), into(second)); });
    EXPECT_EQ(second.description(), "This meeting is already being re-transcribed.");
    main.runUntilIdle();
    EXPECT_FALSE(first.error) << first.description();
    EXPECT_EQ(stored(id).rawTranscript, "[00:10] Speaker 1: hello");
}

TEST(RetranscriptionFailureStatus, FollowsTheErrorOnlyAfterProcessingWasSet) {
    using Case = MeetingRetranscriptionError::Case;
    const auto of = [](Case c) { return std::make_exception_ptr(MeetingRetranscriptionError(c)); };
    const std::vector<std::tuple<bool, std::exception_ptr, std::optional<MeetingStatus>>> table{
        {false, of(Case::emptyTranscript), std::nullopt},
        {true, std::make_exception_ptr(std::runtime_error("x")), MeetingStatus::failed},
        {true, of(Case::recordingUnavailable), MeetingStatus::failed},
        {true, of(Case::noDownloadedTranscriptionModel), MeetingStatus::failed},
        {true, of(Case::emptyTranscript), MeetingStatus::noteOnly},
        {true, of(Case::meetingChanged), MeetingStatus::noteOnly},
        {true, std::make_exception_ptr(MeetingRetranscriptionError::failedToSave(Error("", 0, "disk"))), MeetingStatus::noteOnly},
    };
    for (const auto& [didSet, error, expected] : table) {
        EXPECT_EQ(SavedMeetingActions::retranscriptionFailureStatus(MeetingStatus::noteOnly, didSet, error), expected);
    }
}

// --- Deletion ------------------------------------------------------------------------------------

TEST(MeetingDeletionEligibility, OnlySettledMeetingsOrFailedRecoveriesMayGo) {
    struct Case {
        MeetingStatus status;
        std::optional<std::int64_t> active;
        std::set<std::int64_t> staleFailures;
        bool deletable;
    };
    const std::vector<Case> cases{
        {MeetingStatus::completed, std::nullopt, {}, true},
        {MeetingStatus::noteOnly, std::nullopt, {}, true},
        {MeetingStatus::failed, std::nullopt, {}, true},
        {MeetingStatus::recording, std::nullopt, {}, false},
        {MeetingStatus::processing, std::nullopt, {}, false},
        {MeetingStatus::completed, 7, {}, false},     // being recorded, whatever the row says
        {MeetingStatus::recording, 7, {7}, false},    // the live meeting wins over a recovery failure
        {MeetingStatus::recording, std::nullopt, {7}, true},
        {MeetingStatus::processing, 8, {7}, true},
    };
    for (const Case& c : cases) {
        MeetingRecord meeting{};
        meeting.id = 7;
        meeting.status = c.status;
        EXPECT_EQ(SavedMeetingActions::canDeleteMeeting(meeting, c.active, c.staleFailures), c.deletable)
            << rawValue(c.status) << " active " << c.active.value_or(-1);
    }
}

}  // namespace
}  // namespace tandrel
