#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "TandrelApp/MeetingRecording/StopPipeline.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

// A session whose phases succeed with recognisable artifacts, except that a phase may be told
// to fail a number of times first. Records every phase it ran, in order.
class ScriptedStopSession final : public StopPipelineSession {
public:
    std::vector<StopPipelinePhase> ran;
    std::map<StopPipelinePhase, int> failuresLeft;
    std::optional<StopCheckpoint> persistedCheckpoint;

    Task<StopCheckpoint::HaltArtifacts> runHalt() override {
        enter(StopPipelinePhase::halt);
        StopCheckpoint::HaltArtifacts halt;
        halt.systemAudioURL = "/tmp/system.wav";
        co_return halt;
    }
    Task<StopCheckpoint::MediaArtifacts> runPromoteMedia(StopCheckpoint::HaltArtifacts halt) override {
        enter(StopPipelinePhase::promoteMedia);
        halt.systemAudioURL = "/tmp/job/system.wav";
        co_return StopCheckpoint::MediaArtifacts{halt, nullptr};
    }
    Task<StopCheckpoint::TranscribeArtifacts> runTranscribeRemaining(StopCheckpoint::MediaArtifacts) override {
        enter(StopPipelinePhase::transcribeRemaining);
        co_return StopCheckpoint::TranscribeArtifacts{};
    }
    Task<StopCheckpoint::ReconcileArtifacts> runReconcile(StopCheckpoint::HaltArtifacts halt,
                                                          StopCheckpoint::TranscribeArtifacts) override {
        enter(StopPipelinePhase::reconcile);
        reconciledHalt = halt;
        StopCheckpoint::ReconcileArtifacts reconcile;
        reconcile.rawTranscript = "Alice: hello";
        co_return reconcile;
    }
    Task<StopCheckpoint::TitleArtifacts> runTitle(StopCheckpoint::ReconcileArtifacts) override {
        enter(StopPipelinePhase::title);
        co_return StopCheckpoint::TitleArtifacts{"Weekly sync", true};
    }
    Task<StopCheckpoint::NotesArtifacts> runNotes(StopCheckpoint::ReconcileArtifacts, StopCheckpoint::TitleArtifacts title) override {
        enter(StopPipelinePhase::notes);
        StopCheckpoint::NotesArtifacts notes;
        notes.formattedNotes = "Notes of " + title.generatedTitle;
        co_return notes;
    }
    Task<MeetingSessionResult> runPersist(StopCheckpoint checkpoint) override {
        enter(StopPipelinePhase::persist);
        persistedCheckpoint = checkpoint;
        MeetingSessionResult result;
        result.title = checkpoint.title->generatedTitle;
        result.formattedNotes = checkpoint.notes->formattedNotes;
        co_return result;
    }

    std::optional<StopCheckpoint::HaltArtifacts> reconciledHalt;

private:
    void enter(StopPipelinePhase phase) {
        ran.push_back(phase);
        if (auto left = failuresLeft.find(phase); left != failuresLeft.end() && left->second > 0) {
            --left->second;
            throw std::runtime_error("phase failed");
        }
    }
};

using Phase = StopPipelinePhase;

MeetingSessionResult wait(Task<MeetingSessionResult> task) {
    return testing::blockingWait(std::move(task), BackgroundPool::shared());
}

StopPipelineFailure waitForFailure(Task<MeetingSessionResult> task) {
    try {
        wait(std::move(task));
    } catch (const StopPipelineFailure& failure) {
        return failure;
    }
    throw std::logic_error("the pipeline did not fail");
}

TEST(StopPipelineTests, RunsEveryPhaseOnceInOrderAndReconcilesThePromotedHalt) {
    auto session = std::make_shared<ScriptedStopSession>();
    const auto result = wait(StopPipeline(session).runWithRetry(1));
    EXPECT_EQ(session->ran, (std::vector<Phase>{Phase::halt, Phase::promoteMedia, Phase::transcribeRemaining,
                                                Phase::reconcile, Phase::title, Phase::notes, Phase::persist}));
    EXPECT_EQ(result.formattedNotes, "Notes of Weekly sync");
    ASSERT_TRUE(session->reconciledHalt);
    EXPECT_EQ(session->reconciledHalt->systemAudioURL, "/tmp/job/system.wav");
}

TEST(StopPipelineTests, ATitleFailureRetriesFromTitleWithTheEarlierArtifactsAndNeverHaltsAgain) {
    auto session = std::make_shared<ScriptedStopSession>();
    session->failuresLeft[Phase::title] = 1;
    testing::StandardErrorCapture log;
    const auto result = wait(StopPipeline(session).runWithRetry(1));
    const std::string lines = log.finish();
    EXPECT_EQ(session->ran, (std::vector<Phase>{Phase::halt, Phase::promoteMedia, Phase::transcribeRemaining,
                                                Phase::reconcile, Phase::title, Phase::title, Phase::notes,
                                                Phase::persist}));
    EXPECT_EQ(result.title, "Weekly sync");
    ASSERT_TRUE(session->persistedCheckpoint);
    EXPECT_EQ(session->persistedCheckpoint->reconcile->rawTranscript, "Alice: hello");
    EXPECT_NE(lines.find("stop_phase_retry"), std::string::npos);
}

TEST(StopPipelineTests, ASecondFailureIsThrownWithTheCheckpointBeforeTheFailedPhase) {
    auto session = std::make_shared<ScriptedStopSession>();
    session->failuresLeft[Phase::title] = 2;
    const auto failure = waitForFailure(StopPipeline(session).runWithRetry(1));
    EXPECT_EQ(failure.phase(), Phase::title);
    EXPECT_STREQ(failure.what(), "phase failed");
    EXPECT_TRUE(failure.checkpoint().halt && failure.checkpoint().media && failure.checkpoint().transcribe &&
                failure.checkpoint().reconcile);
    EXPECT_FALSE(failure.checkpoint().title);
    EXPECT_FALSE(failure.checkpoint().notes);
    EXPECT_EQ(std::count(session->ran.begin(), session->ran.end(), Phase::halt), 1);
    EXPECT_EQ(std::count(session->ran.begin(), session->ran.end(), Phase::title), 2);
}

TEST(StopPipelineTests, HaltFailuresAndExhaustedRetriesAreThrownAtOnce) {
    struct Case {
        const char* name;
        Phase failing;
        int maximumRetries;
        int expectedRuns;
    };
    for (const Case& c : {Case{"halt is never retried", Phase::halt, 3, 1},
                          Case{"negative retries count as none", Phase::notes, -2, 1},
                          Case{"no retries", Phase::promoteMedia, 0, 1},
                          Case{"two retries", Phase::persist, 2, 3}}) {
        SCOPED_TRACE(c.name);
        auto session = std::make_shared<ScriptedStopSession>();
        session->failuresLeft[c.failing] = 10;
        const auto failure = waitForFailure(StopPipeline(session).runWithRetry(c.maximumRetries));
        EXPECT_EQ(failure.phase(), c.failing);
        EXPECT_EQ(std::count(session->ran.begin(), session->ran.end(), c.failing), c.expectedRuns);
    }
}

TEST(StopPipelineTests, APersistFailureCarriesEveryEarlierArtifact) {
    auto session = std::make_shared<ScriptedStopSession>();
    session->failuresLeft[Phase::persist] = 1;
    const auto failure = waitForFailure(StopPipeline(session).run(Phase::halt, {}));
    const auto& checkpoint = failure.checkpoint();
    EXPECT_EQ(failure.phase(), Phase::persist);
    EXPECT_TRUE(checkpoint.halt && checkpoint.media && checkpoint.transcribe && checkpoint.reconcile && checkpoint.title &&
                checkpoint.notes);
}

TEST(StopPipelineTests, AResumedRunNamesThePhaseWhoseArtifactsAreMissing) {
    struct Case {
        const char* name;
        Phase from;
        StopCheckpoint checkpoint;
        Phase missing;
    };
    StopCheckpoint transcribedOnly;
    transcribedOnly.transcribe = StopCheckpoint::TranscribeArtifacts{};
    for (const Case& c : {Case{"media without halt", Phase::promoteMedia, {}, Phase::halt},
                          Case{"transcription without media", Phase::transcribeRemaining, {}, Phase::promoteMedia},
                          Case{"reconcile without media", Phase::reconcile, transcribedOnly, Phase::transcribeRemaining},
                          Case{"title without reconcile", Phase::title, {}, Phase::reconcile},
                          Case{"notes without title", Phase::notes, {}, Phase::title}}) {
        SCOPED_TRACE(c.name);
        auto session = std::make_shared<ScriptedStopSession>();
        const auto failure = waitForFailure(StopPipeline(session).run(c.from, c.checkpoint));
        EXPECT_EQ(failure.phase(), c.from);
        EXPECT_TRUE(session->ran.empty());
        try {
            std::rethrow_exception(failure.underlying());
        } catch (const StopPipelineError& error) {
            EXPECT_EQ(error.phase(), c.missing);
        } catch (...) {
            ADD_FAILURE() << "not a missing-artifacts error";
        }
    }
}

}  // namespace
}  // namespace tandrel
