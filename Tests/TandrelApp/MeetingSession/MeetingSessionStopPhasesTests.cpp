#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/Support/MeetingSessionFixture.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "Support/ProcessingFixtures.hpp"
#include "Support/SummaryStandIns.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/Summaries/SummaryBackendAdapter.hpp"
#include "TandrelApp/Summaries/SummaryBackendCatalog.hpp"

namespace tandrel {
namespace {

using testing::MeetingSessionTest;
using testing::sound;

class MeetingSessionHaltTest : public MeetingSessionTest {
protected:
    StopCheckpoint::HaltArtifacts halt() { return testing::blockingWait(session_->runHalt(), BackgroundPool::shared()); }
};

TEST_F(MeetingSessionHaltTest, HaltClosesTheOpenChunksAndStopsCapture) {
    makeSession(false);
    start();
    std::vector<MeetingProcessingStage> stages;
    session_->onProgress = [&](MeetingProcessingStage stage) { stages.push_back(stage); };
    feed(sound(3), {});
    const auto openChunk = session_->currentMicChunkURL();
    ASSERT_TRUE(openChunk);

    const auto artifacts = halt();
    EXPECT_EQ(stages, std::vector<MeetingProcessingStage>{MeetingProcessingStage::transcribingAudio});
    EXPECT_EQ(artifacts.meetingStart, session_->startTime());
    EXPECT_GE(artifacts.endTime, artifacts.meetingStart);
    EXPECT_EQ(artifacts.lastRawMicURL, openChunk);
    ASSERT_TRUE(artifacts.lastRawMicURL && std::filesystem::exists(*artifacts.lastRawMicURL));
    EXPECT_EQ(artifacts.lastChunkTiming, (MeetingChunkTimingSnapshot{0, 48000}));
    // The system stream had no audio: no file and no timing.
    EXPECT_FALSE(artifacts.lastSystemChunkURL);
    EXPECT_FALSE(artifacts.lastSystemChunkTiming);
    EXPECT_EQ(session_->startOwnership().state(), MeetingStartOwnershipState::stopped);
    EXPECT_FALSE(session_->currentMicChunkURL());
    EXPECT_FALSE(session_->preparedStopMediaPlan());

    // Capture is over: later audio reaches no chunk.
    feed(sound(1), {});
    EXPECT_FALSE(session_->currentMicChunkURL());
}

TEST_F(MeetingSessionHaltTest, AnArmedStopNeedsAPlanPreparer) {
    makeSession(false);
    start();
    feed(sound(2), {});
    session_->stopMediaArming = MeetingStopMediaArming{};
    try {
        halt();
        ADD_FAILURE() << "an armed stop without a preparer halted";
    } catch (const MeetingStopMediaDurabilityError& error) {
        EXPECT_EQ(error.errorCase(), MeetingStopMediaDurabilityError::Case::invalidManifest);
    }
    // Capture stopped before the failure, and the chunk file is still there for the stop job.
    EXPECT_EQ(session_->startOwnership().state(), MeetingStartOwnershipState::stopped);
    EXPECT_FALSE(session_->currentMicChunkURL());
    EXPECT_FALSE(session_->preparedStopMediaPlan());
}

TEST_F(MeetingSessionHaltTest, AnArmedStopKeepsThePreparedPlan) {
    makeSession(false);
    start();
    feed(sound(2), {});
    session_->stopMediaArming = MeetingStopMediaArming{};
    std::optional<std::filesystem::path> seenChunk;
    session_->stopMediaPlanPreparer = [&](const StopCheckpoint::HaltArtifacts& halt, const MeetingStopMediaArming& arming) {
        seenChunk = halt.lastRawMicURL;
        MeetingStopMediaPlan plan;
        plan.arming = arming;
        plan.halt = halt;
        plan.haltedManifestURL = "/tmp/halted.json";
        return plan;
    };
    const auto artifacts = halt();
    ASSERT_TRUE(seenChunk);
    EXPECT_EQ(seenChunk, artifacts.lastRawMicURL);
    ASSERT_TRUE(session_->preparedStopMediaPlan());
    EXPECT_EQ(session_->preparedStopMediaPlan()->haltedManifestURL, "/tmp/halted.json");
}

}  // namespace
}  // namespace tandrel

namespace tandrel {
namespace {

Task<std::vector<std::string>> attendees(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t index = 0; index < count; ++index) names.push_back("Guest" + std::to_string(index + 1));
    co_return names;
}
Task<MeetingSystemDiarization> diarized(std::optional<int> cap) {
    MeetingSystemDiarization outcome;
    outcome.engine = "offline-community1";
    outcome.segments = std::vector<TimedSpeakerSegment>{{"S1", 0, static_cast<float>(cap.value_or(0))}};
    co_return outcome;
}

class MeetingSessionTranscribeRemainingTest : public MeetingSessionTest {
protected:
    StopCheckpoint::TranscribeArtifacts transcribeRemaining(bool promoted) {
        const auto halt = testing::blockingWait(session_->runHalt(), BackgroundPool::shared());
        StopCheckpoint::MediaArtifacts media{halt, promoted ? std::make_shared<const MeetingStopMediaPromotion>() : nullptr};
        halt_ = halt;
        return testing::blockingWait(session_->runTranscribeRemaining(media), BackgroundPool::shared());
    }
    StopCheckpoint::HaltArtifacts halt_;
};

TEST_F(MeetingSessionTranscribeRemainingTest, APromotedStopKeepsTheLastChunksAndAnUnpromotedOneDeletesThem) {
    for (const bool promoted : {true, false}) {
        makeSession(false);
        start();
        feed(sound(3), sound(2));
        const auto artifacts = transcribeRemaining(promoted);
        EXPECT_EQ(artifacts.finalMicSegments, (std::vector<SpeechSegment>{{0, 3, "Speech."}})) << promoted;
        ASSERT_FALSE(artifacts.finalSystemSegments.empty()) << promoted;
        ASSERT_TRUE(halt_.lastRawMicURL && halt_.lastSystemChunkURL);
        EXPECT_EQ(std::filesystem::exists(*halt_.lastRawMicURL), promoted);
        EXPECT_EQ(std::filesystem::exists(*halt_.lastSystemChunkURL), promoted);
        // No system recording was captured.
        EXPECT_EQ(artifacts.diarizationEngine, "unavailable");
        EXPECT_EQ(artifacts.diarizationFailureReason, "no system audio captured");
        EXPECT_FALSE(artifacts.diarizationSegments);
    }
}

TEST_F(MeetingSessionTranscribeRemainingTest, AFailedFinalSystemChunkIsCountedAndLeavesNoSegments) {
    makeSession(false);
    start();
    feed({}, sound(2));
    transcriber_->fail = true;
    const auto artifacts = transcribeRemaining(false);
    EXPECT_TRUE(artifacts.finalSystemSegments.empty());
    EXPECT_EQ(session_->systemChunkHealthTracker().snapshot().failedChunkCount, 1);
}

TEST_F(MeetingSessionTranscribeRemainingTest, TheSystemRecordingIsDiarizedWithTheAttendeeCap) {
    for (const auto& [count, cap] : std::vector<std::pair<std::size_t, std::optional<int>>>{{2, 3}, {7, std::nullopt}}) {
        makeSession(false);
        start();
        system_->fileOnStop = std::filesystem::path("/nonexistent/system.wav");
        std::optional<int> seenCap = -1;
        int asked = 0;
        session_->calendarAttendeeNames = [count, &asked] {
            ++asked;
            return attendees(count);
        };
        session_->systemAudioDiarizer = [&seenCap](std::filesystem::path, std::optional<int> maxSpeakers) {
            seenCap = maxSpeakers;
            return diarized(maxSpeakers);
        };
        const auto artifacts = transcribeRemaining(false);
        EXPECT_EQ(seenCap, cap) << count;
        EXPECT_EQ(artifacts.diarizationEngine, "offline-community1");
        EXPECT_FALSE(artifacts.diarizationFailureReason);
        EXPECT_TRUE(artifacts.diarizationSegments);
        // The notes phase later gets the same names without asking the calendar again.
        EXPECT_EQ(testing::blockingWait(session_->attendeeNamesOnce(), BackgroundPool::shared()).size(), count);
        EXPECT_EQ(asked, 1);
    }
}

TEST_F(MeetingSessionTranscribeRemainingTest, ReconcileLabelsBothChannelsInTimeOrder) {
    makeSession(false);
    start();
    // Live system speech first, then the owner's last words in the chunk the halt closed.
    feed(std::vector<std::int16_t>(16000 * 11, 0), sound(9));
    feed(sound(2), {});
    auto transcribe = transcribeRemaining(false);
    const auto reconcile =
        testing::blockingWait(session_->runReconcile(halt_, std::move(transcribe)), BackgroundPool::shared());
    const std::regex others(R"(^\[\d\d:\d\d:\d\d\] Others: \S)");
    const std::regex youLast(R"(\n\[\d\d:\d\d:\d\d\] You: [^\n]+$)");
    EXPECT_TRUE(std::regex_search(reconcile.rawTranscript, others)) << reconcile.rawTranscript;
    EXPECT_TRUE(std::regex_search(reconcile.rawTranscript, youLast)) << reconcile.rawTranscript;
    EXPECT_GE(reconcile.systemSegmentCount, 1);
    EXPECT_EQ(reconcile.diarizationEngine, "unavailable");
    EXPECT_TRUE(reconcile.speakers.empty());
}

class FakeTitleBackend final : public SummaryBackendAdapter {
public:
    FakeTitleBackend(std::string id, std::optional<std::string> title) : id_(std::move(id)), title_(std::move(title)) {}
    std::string id() const override { return id_; }
    Task<std::string> summarize(std::string, std::string, std::optional<std::string>, std::optional<std::string>, AppConfig,
                                MeetingTemplateSnapshot, std::optional<std::string>) const override {
        throw std::runtime_error("not used");
        co_return std::string();
    }
    Task<std::optional<std::string>> generateTitle(std::string, AppConfig) const override { co_return title_; }
    Task<std::string> sendChat(std::string, std::string, AppConfig, std::optional<std::string>) const override {
        throw std::runtime_error("not used");
        co_return std::string();
    }

private:
    std::string id_;
    std::optional<std::string> title_;
};

Task<std::optional<AppConfig>> givenConfig(AppConfig config) { co_return config; }

class MeetingSessionTitleTest : public MeetingSessionTest {
protected:
    StopCheckpoint::TitleArtifacts title(MeetingInitialTitleSource source, std::string backendID, std::optional<std::string> generated) {
        makeSession(false, MeetingRecordingSavePolicy::prompt, source);
        AppConfig config;
        config.meetingSummaryBackend = "ollama";
        config.meetingAutoNotesPolicy = "local_only";
        session_->processingConfigProvider = [config] { return givenConfig(config); };
        session_->titleBackendOverride = std::make_shared<FakeTitleBackend>(std::move(backendID), std::move(generated));
        session_->titleLocalFallbackOverride = std::make_shared<FakeTitleBackend>("local_llm", std::nullopt);
        StopCheckpoint::ReconcileArtifacts reconcile;
        reconcile.rawTranscript = "[10:00:00] You: let us review the budget";
        return testing::blockingWait(session_->runTitle(reconcile), BackgroundPool::shared());
    }
};

TEST_F(MeetingSessionTitleTest, TheTitleComesFromTheFirstSourceThatGivesOne) {
    struct Case {
        const char* name;
        MeetingInitialTitleSource source;
        std::string backendID;
        std::optional<std::string> generated;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a user's title is never replaced", MeetingInitialTitleSource::userProvided, "ollama", "Budget Review", "Standup"},
        {"a backend other than the authorised one", MeetingInitialTitleSource::fallback, "lmstudio", "Budget Review", "Standup"},
        {"nothing generated", MeetingInitialTitleSource::fallback, "ollama", std::nullopt, "Standup"},
        // Whatever summary backend is configured, titles are made in the application.
        {"a title generated in the application", MeetingInitialTitleSource::fallback, "apple_intelligence", "Budget Review",
         "Budget Review"},
    };
    for (const auto& c : cases) {
        const auto artifacts = title(c.source, c.backendID, c.generated);
        EXPECT_EQ(artifacts.generatedTitle, c.expected) << c.name;
        // Decided whatever the title's source.
        EXPECT_TRUE(artifacts.allowsAutoNotes) << c.name;
    }
}

// The notes phase on the real summary client; the catalogue's backend is a stand-in of the local server.
class MeetingSessionNotesTest : public MeetingSessionTest {
protected:
    void TearDown() override { SummaryBackendCatalog::install({}); }

    // `configs` answers the processing checks in turn, the last one from then on.
    StopCheckpoint::NotesArtifacts notes(std::vector<AppConfig> configs, std::exception_ptr failure = nullptr) {
        backend_ = std::make_shared<testing::StandInLocalBackend>("## Decisions\n- Ship it", "ollama");
        backend_->failure = failure;
        SummaryBackendCatalog::install({{"ollama", [backend = backend_] { return backend; }}});
        makeSession(false);
        auto answers = std::make_shared<std::vector<AppConfig>>(std::move(configs));
        auto asked = std::make_shared<std::size_t>(0);
        session_->processingConfigProvider = [answers, asked] {
            const AppConfig config = (*answers)[std::min(*asked, answers->size() - 1)];
            ++*asked;
            return givenConfig(config);
        };
        StopCheckpoint::ReconcileArtifacts reconcile;
        reconcile.rawTranscript = "[10:00:00] You: we ship on Friday";
        return testing::blockingWait(session_->runNotes(reconcile, "Release"), BackgroundPool::shared());
    }
    static AppConfig localServer(std::string policy = "local_only") {
        AppConfig config;
        config.meetingSummaryBackend = "ollama";
        config.meetingAutoNotesPolicy = std::move(policy);
        return config;
    }
    std::shared_ptr<testing::StandInLocalBackend> backend_;
};

TEST_F(MeetingSessionNotesTest, TheConfiguredBackendWritesTheNotesWhenTheRulesAllowIt) {
    const auto written = notes({localServer()});
    EXPECT_EQ(written.formattedNotes, "## Decisions\n- Ship it");
    EXPECT_EQ(backend_->calls, 1);
    EXPECT_EQ(written.templateSnapshot.kind, MeetingTemplateKind::automatic);

    // Automatic processing off: nothing is sent, and the template is still recorded.
    const auto skipped = notes({localServer("off")});
    EXPECT_EQ(skipped.formattedNotes, "");
    EXPECT_EQ(backend_->calls, 0);
    EXPECT_EQ(skipped.templateSnapshot.id, "auto");
}

TEST_F(MeetingSessionNotesTest, ARevocationGivesEmptyNotesAndABackendFaultTheFailureNotes) {
    AppConfig other = localServer();
    other.meetingSummaryBackend = "lmstudio";
    // The backend changed between the decision and the dispatch: a revocation, not a failure.
    const auto changed = notes({localServer(), other});
    EXPECT_EQ(changed.formattedNotes, "");
    EXPECT_EQ(backend_->calls, 0);

    const auto failed = notes({localServer()}, std::make_exception_ptr(std::runtime_error("server down")));
    EXPECT_EQ(backend_->calls, 1);
    // The failure notes keep the transcript so nothing of the meeting is lost.
    EXPECT_NE(failed.formattedNotes.find("we ship on Friday"), std::string::npos) << failed.formattedNotes;
}

// A local server that names the speakers it is asked about.
class NamingBackend final : public SummaryBackendAdapter {
public:
    std::string id() const override { return "ollama"; }
    Task<std::string> summarize(std::string, std::string, std::optional<std::string>, std::optional<std::string>, AppConfig,
                                MeetingTemplateSnapshot, std::optional<std::string>) const override {
        co_return std::string("- Ship it");
    }
    Task<std::optional<std::string>> generateTitle(std::string, AppConfig) const override { co_return std::nullopt; }
    Task<std::string> sendChat(std::string, std::string, AppConfig, std::optional<std::string>) const override {
        co_return std::string(R"({"suggestions":[{"clusterKey":"Speaker 1","name":"Nadia","confidence":0.9,"evidence":"I am Nadia"},)"
                              R"({"clusterKey":"Speaker 9","name":"Omar","confidence":0.9,"evidence":"we ship"}]})");
    }
};

TEST_F(MeetingSessionNotesTest, AnonymousSpeakersGetTheNamesTheModelFindsInTheTranscript) {
    SummaryBackendCatalog::install({{"ollama", [] { return std::make_shared<NamingBackend>(); }}});
    makeSession(false);
    const AppConfig config = localServer();
    session_->processingConfigProvider = [config] { return givenConfig(config); };
    StopCheckpoint::ReconcileArtifacts reconcile;
    reconcile.rawTranscript = "[10:00:00] Speaker 1: I am Nadia, we ship on Friday";
    for (const auto& [cluster, label] : std::vector<std::pair<std::string, std::string>>{{"S1", "Speaker 1"}, {"owner", "You"}}) {
        MeetingSpeakerOutcome speaker;
        speaker.clusterKey = cluster;
        speaker.displayLabel = label;
        reconcile.speakers.push_back(speaker);
    }
    const auto notes = testing::blockingWait(session_->runNotes(reconcile, "Release"), BackgroundPool::shared());
    // Only an eligible label maps back, under that speaker's cluster.
    ASSERT_EQ(notes.speakerNameSuggestions.size(), 1u);
    EXPECT_EQ(notes.speakerNameSuggestions[0].clusterKey, "S1");
    EXPECT_EQ(notes.speakerNameSuggestions[0].name, "Nadia");
    EXPECT_EQ(notes.speakerNameSuggestions[0].source, SpeakerSuggestionSource::llm);
}

Task<std::string> markRun(bool& ran) {
    ran = true;
    co_return std::string("sent");
}

TEST(MeetingSessionStopPhases, ARemoteDestinationWithoutAProjectionNeverRunsTheOperation) {
    const AppConfig config = testing::meetingConfig("chatgpt");
    const auto authorization = testing::authorized(config, MeetingProcessingOperation::summary, {MeetingProcessingDataClass::transcript},
                                                   MeetingProcessingTrigger::liveStop);
    bool ran = false;
    try {
        testing::blockingWait(MeetingSummaryClient::withProviderScopes(authorization, nullptr, std::nullopt, markRun(ran)),
                              BackgroundPool::shared());
        ADD_FAILURE() << "a remote request ran without a dispatch permit";
    } catch (const CloudEgressPrivacyError& error) {
        EXPECT_EQ(error.errorCode(), CloudEgressPrivacyError::Code::missingDispatchPermit);
    }
    EXPECT_FALSE(ran);
}

TEST(MeetingSessionStopPhases, TheCalendarCapsDiarizationOnlyForTwoToSixAttendees) {
    const std::vector<std::pair<std::size_t, std::optional<int>>> cases{
        {0, std::nullopt}, {1, std::nullopt}, {2, 3}, {6, 7}, {7, std::nullopt}, {20, std::nullopt}};
    for (const auto& [attendees, cap] : cases) EXPECT_EQ(MeetingSession::diarizationSpeakerCap(attendees), cap) << attendees;
}

}  // namespace
}  // namespace tandrel
