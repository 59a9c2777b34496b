#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Concurrency/CancellationError.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelApp/MeetingRecording/Support/CoordinatorFixture.hpp"

namespace tandrel::testing {
namespace {

class MeetingRecordingCoordinatorTests : public CoordinatorFixture {
protected:
    std::int64_t startRecording(const std::optional<CalendarOccurrenceKey>& occurrence = std::nullopt) {
        EXPECT_TRUE(coordinator_->startMeetingRecording(kTitle, occurrence, false, std::nullopt));
        const std::int64_t id = coordinator_->meetingStartMeetingID().value_or(0);
        drain();
        return id;
    }

    std::shared_ptr<MeetingRecordingCoordinator> coordinator_ = makeCoordinator();
};

TEST_F(MeetingRecordingCoordinatorTests, AStartCreatesTheLiveRowThenPublishesTheSession) {
    const std::int64_t id = startRecording();
    EXPECT_TRUE(coordinator_->isRecording());
    EXPECT_FALSE(coordinator_->isStartingMeetingRecording());
    EXPECT_EQ(coordinator_->activeMeetingID(), id);
    EXPECT_EQ(statusOf(id), MeetingStatus::recording);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"started"});
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].meetingID, id);
    EXPECT_EQ(requests_[0].backend.model, "tiny");
}

TEST_F(MeetingRecordingCoordinatorTests, ModelReportsShowUntilANewerStatusAndNeverAfterIt) {
    ModelPreparationProgress halfway;
    halfway.phase = ModelPreparationProgress::Phase::downloading;
    halfway.fraction = 0.5;
    halfway.status = "Downloading Whisper Tiny...";
    std::vector<std::string> shown;
    environment_.onSync = [&] {
        const auto status = coordinator_->meetingStartStatus();
        if (status && (shown.empty() || shown.back() != *status)) shown.push_back(*status);
    };
    environment_.duringModelPreparation = [&](const auto& report) { report(halfway); };
    auto session = std::make_shared<ScriptedRecordingSession>();
    // A late report from the loader once capture began.
    session->duringStart = [&] { environment_.modelProgress(halfway); };
    nextSessions_.push_back(session);
    startRecording();
    EXPECT_EQ(shown, (std::vector<std::string>{"Meeting transcription will start shortly.", "Loading transcription model...",
                                               "Downloading Whisper Tiny...", "Starting audio capture..."}));
    EXPECT_FALSE(coordinator_->meetingStartStatus());
    EXPECT_TRUE(coordinator_->isRecording());
    EXPECT_FALSE(coordinator_->blockDictationForMeetingActivityIfNeeded());
    EXPECT_EQ(std::string(MeetingRecordingCoordinator::backendLogToken("whisper").view()), "whisper");
    EXPECT_EQ(std::string(MeetingRecordingCoordinator::backendLogToken("vosk").view()), "unknown");
}

TEST_F(MeetingRecordingCoordinatorTests, RefusedStartsLeaveTheLibraryUntouched) {
    struct Case {
        const char* name;
        std::function<void(RecordingEnvironment&)> arrange;
        bool alerts;
    };
    for (const Case& c : {Case{"quitting", [](RecordingEnvironment& e) { e.sealed = true; }, false},
                          Case{"library unavailable", [](RecordingEnvironment& e) { e.databaseAvailable = false; }, false},
                          Case{"no downloaded model", [](RecordingEnvironment& e) { e.backend.reset(); }, true}}) {
        SCOPED_TRACE(c.name);
        environment_.sealed = false;
        environment_.databaseAvailable = true;
        environment_.backend = BackendOption{"whisper", "tiny", "Whisper Tiny", "", "", false};
        environment_.alerts.clear();
        c.arrange(environment_);
        EXPECT_FALSE(coordinator_->startMeetingRecording(kTitle, std::nullopt, true, std::nullopt));
        EXPECT_FALSE(coordinator_->isStartingMeetingRecording());
        EXPECT_EQ(environment_.alerts.size(), c.alerts ? 1u : 0u);
        EXPECT_TRUE(store_.recentMeetings().empty());
    }
}

TEST_F(MeetingRecordingCoordinatorTests, TheSameEventIsRefusedWithTheReasonAndAFailedStartDoesNotHoldIt) {
    const CalendarOccurrenceKey occurrence("event-7", dateFromSecondsSince1970(1'700'000'000));
    auto failing = std::make_shared<ScriptedRecordingSession>();
    failing->startError = std::make_exception_ptr(std::runtime_error("No sound server is running for this user."));
    nextSessions_.push_back(failing);

    ASSERT_TRUE(coordinator_->startMeetingRecording(kTitle, occurrence, false, std::nullopt));
    EXPECT_TRUE(coordinator_->blockDictationForMeetingActivityIfNeeded());
    const std::int64_t firstID = *coordinator_->meetingStartMeetingID();
    EXPECT_FALSE(coordinator_->startMeetingRecording(kTitle, occurrence, false, std::nullopt));
    ASSERT_EQ(environment_.alerts.size(), 1u);
    EXPECT_NE(environment_.alerts[0].second.find("being recorded already"), std::string::npos);

    drain();
    EXPECT_EQ(statusOf(firstID), MeetingStatus::failed);
    ASSERT_EQ(environment_.alerts.size(), 2u);
    EXPECT_EQ(environment_.alerts[1], (std::pair<std::string, std::string>{"Meeting failed to start",
                                                                            "No sound server is running for this user."}));
    EXPECT_TRUE(failing->startOwnership().state() == MeetingStartOwnershipState::discarded);

    const std::int64_t secondID = startRecording(occurrence);
    EXPECT_NE(secondID, firstID);
    EXPECT_TRUE(coordinator_->isRecording());
    EXPECT_EQ(store_.meetingByCalendarEventID(occurrence.raw())->id, secondID);
}

TEST_F(MeetingRecordingCoordinatorTests, CancellingBeforeCaptureCommitsResolvesTheRowWithoutAlert) {
    auto session = std::make_shared<ScriptedRecordingSession>();
    nextSessions_.push_back(session);
    session->duringStart = [&] { coordinator_->cancelMeetingPreparation(); };
    session->startError = std::make_exception_ptr(CancellationError());
    const std::int64_t id = startRecording();
    EXPECT_FALSE(coordinator_->isRecording());
    EXPECT_FALSE(coordinator_->isStartingMeetingRecording());
    EXPECT_EQ(statusOf(id), MeetingStatus::failed);
    EXPECT_TRUE(environment_.alerts.empty());
    EXPECT_TRUE(environment_.events.empty());
}

TEST_F(MeetingRecordingCoordinatorTests, CancellingAfterCaptureCommitsPublishesThenStopsAndKeepsTheAudio) {
    auto session = std::make_shared<ScriptedRecordingSession>();
    nextSessions_.push_back(session);
    // The cancel lands once capture committed, while start() still runs.
    session->startError = std::make_exception_ptr(std::runtime_error("The echo canceller failed."));
    session->failsAfterCommit = true;
    const std::int64_t id = startRecording();
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"started", "stopped"}));
    EXPECT_FALSE(coordinator_->isRecording());
    ASSERT_EQ(persistence_->persisted.size(), 1u);
    EXPECT_EQ(persistence_->existingIDs[0], id);
    EXPECT_TRUE(coordinator_->meetingFinalizationTasks().empty());
}

TEST_F(MeetingRecordingCoordinatorTests, ACancelOnceCaptureCommittedBecomesAStopOfThePublishedMeeting) {
    auto session = std::make_shared<ScriptedRecordingSession>();
    nextSessions_.push_back(session);
    std::optional<std::string> statusAfterCancel;
    session->afterCommit = [&] {
        coordinator_->cancelMeetingPreparation();
        statusAfterCancel = coordinator_->meetingStartStatus();
    };
    const std::int64_t id = startRecording();
    EXPECT_EQ(statusAfterCancel, "Stopping captured audio safely...");
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"started", "stopped"}));
    ASSERT_EQ(persistence_->persisted.size(), 1u);
    EXPECT_EQ(persistence_->existingIDs[0], id);
    EXPECT_TRUE(environment_.alerts.empty());
    // The captured audio was not thrown away.
    EXPECT_FALSE(session->discarded);
}

TEST_F(MeetingRecordingCoordinatorTests, ATapFailureAsksForSystemAudioOnceAndRetries) {
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "denied");
        int requests = 0;
        auto coordinator = makeCoordinator(MeetingRecordingCoordinator::SystemAudioRecovery{
            [](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::invalid_argument&) {
                    return true;
                } catch (...) {
                    return false;
                }
            },
            [&requests, granted](double timeout) -> Task<bool> {
                ++requests;
                EXPECT_EQ(timeout, 12);
                co_return granted;
            }});
        sessions_.clear();
        auto tapFailure = std::make_shared<ScriptedRecordingSession>();
        tapFailure->startError = std::make_exception_ptr(std::invalid_argument("The system audio tap could not be created."));
        auto again = std::make_shared<ScriptedRecordingSession>();
        again->startError = tapFailure->startError;
        nextSessions_ = {tapFailure, again};
        ASSERT_TRUE(coordinator->startMeetingRecording(kTitle, std::nullopt, false, std::nullopt));
        drain();
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(sessions_.size(), granted ? 2u : 1u);
        EXPECT_FALSE(coordinator->isRecording());
        nextSessions_.clear();
    }
}

TEST_F(MeetingRecordingCoordinatorTests, AStopArmsReleasesAndCompletesThroughPersistence) {
    auto kept = std::make_shared<ScriptedRecordingSession>();
    kept->retainedRecording = directory_ / "merged.wav";
    nextSessions_.push_back(kept);
    const std::int64_t id = startRecording();
    auto session = sessions_.back();
    coordinator_->stopMeetingRecording("toggle");
    // Released before the stop task did any work.
    EXPECT_FALSE(coordinator_->activeMeetingID());
    EXPECT_FALSE(coordinator_->isRecording());
    EXPECT_EQ(coordinator_->backgroundMeetingProcessingCount(), 1);
    EXPECT_EQ(statusOf(id), MeetingStatus::processing);
    EXPECT_TRUE(std::filesystem::exists(MeetingStopMediaDurabilityStore(support(), trusted())
                                            .stopJobDirectory(id, session->stopJobID()) / "stop-job-armed.json"));
    drain();
    // The default policy asks, and the user keeps the recording.
    ASSERT_EQ(environment_.shownAlerts.size(), 1u);
    environment_.answer(0, {0U, false});
    drain();
    ASSERT_EQ(persistence_->persisted.size(), 1u);
    EXPECT_EQ(persistence_->existingIDs[0], id);
    ASSERT_TRUE(persistence_->persisted[0].stopMediaPromotion);
    const auto job = store_.meetingStopJob(session->stopJobID());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->saveDecision, MeetingStopSaveDecision::save);
    EXPECT_EQ(environment_.completionNotices, std::vector<std::int64_t>{id});
    EXPECT_EQ(coordinator_->backgroundMeetingProcessingCount(), 0);
    EXPECT_TRUE(coordinator_->meetingFinalizationTasks().empty());
    EXPECT_FALSE(environment_.processing);
}

TEST_F(MeetingRecordingCoordinatorTests, AFailedFreezeOrArmKeepsRecordingAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(ScriptedRecordingSession&)> arrange;
        bool staysFrozen;
    };
    for (const Case& c : {Case{"freeze fails", [](ScriptedRecordingSession& s) { s.freezeFails = true; }, false},
                          Case{"a source is not an owned file",
                               [this](ScriptedRecordingSession& s) {
                                   s.sources[MeetingStopMediaRole::retainedAudio] = directory_ / "elsewhere.wav";
                               },
                               false}}) {
        SCOPED_TRACE(c.name);
        auto coordinator = makeCoordinator();
        environment_.alerts.clear();
        auto session = std::make_shared<ScriptedRecordingSession>();
        nextSessions_.push_back(session);
        ASSERT_TRUE(coordinator->startMeetingRecording(kTitle, std::nullopt, false, std::nullopt));
        drain();
        session->sources = writeSources(*coordinator->activeMeetingID());
        c.arrange(*session);
        coordinator->stopMeetingRecording("toggle");
        EXPECT_TRUE(coordinator->isRecording());
        EXPECT_FALSE(coordinator->isStoppingMeetingRecording());
        EXPECT_EQ(session->frozen, c.staysFrozen);
        EXPECT_TRUE(coordinator->undurableMeetingStopSessionIDs().empty());
        ASSERT_EQ(environment_.alerts.size(), 1u);
        EXPECT_EQ(environment_.alerts[0].first, "Couldn't stop meeting safely");
    }
}

TEST_F(MeetingRecordingCoordinatorTests, AStopThatCannotArmOverItsCaptureRecordEndsFailedWithTheAudioKept) {
    const std::int64_t id = startRecording();
    const auto session = sessions_.back();
    const MeetingStopMediaDurabilityStore store(support(), trusted());
    // The capture record the recording published at its start: an armed owner exists, so the
    // freeze cannot be undone; the stop's own arming then fails on a file it does not own.
    const MeetingStopMediaArming capture =
        store.arm(session->stopJobID(), session->stopSessionID(), id, MeetingRecordingSavePolicy::prompt,
                  {*session->startTime(), session->sources}, MeetingStopTranscriptionContext{"whisper", "tiny", "en"});
    const auto micSource = session->sources.at(MeetingStopMediaRole::rawMic);
    session->sources[MeetingStopMediaRole::retainedAudio] = directory_ / "elsewhere.wav";
    coordinator_->stopMeetingRecording("toggle");
    drain();

    EXPECT_FALSE(coordinator_->isRecording());
    EXPECT_FALSE(coordinator_->activeMeetingID());
    EXPECT_EQ(session->ran, std::vector<StopPipelinePhase>{StopPipelinePhase::halt});
    EXPECT_TRUE(coordinator_->undurableMeetingStopSessionIDs().empty());
    EXPECT_TRUE(coordinator_->activeMeetingDiscardIsSafe());
    ASSERT_EQ(environment_.alerts.size(), 1u);
    EXPECT_EQ(environment_.alerts[0].second,
              "Velloro stopped the recording but couldn't create a durable recovery record, so the meeting is marked "
              "failed. Its audio is kept with the meeting. Check available disk space before recording again.");
    const auto meeting = store_.meeting(id);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->status, MeetingStatus::failed);
    ASSERT_TRUE(meeting->micAudioPath);
    EXPECT_NE(*meeting->micAudioPath, micSource.string());
    EXPECT_TRUE(std::filesystem::exists(*meeting->micAudioPath));
    EXPECT_FALSE(std::filesystem::exists(capture.directoryURL)) << "the capture record went with the failed stop";
    EXPECT_EQ(coordinator_->backgroundMeetingProcessingCount(), 0);
    EXPECT_TRUE(coordinator_->meetingFinalizationTasks().empty());

    // The user is back where a new meeting can start.
    EXPECT_NE(startRecording(), id);
    EXPECT_TRUE(coordinator_->isRecording());
}

TEST_F(MeetingRecordingCoordinatorTests, ATitleFailureRetriesOnceWithoutHaltingAgain) {
    startRecording();
    auto session = sessions_.back();
    session->failuresLeft[StopPipelinePhase::title] = 1;
    coordinator_->stopMeetingRecording("toggle");
    drain();
    EXPECT_EQ(std::count(session->ran.begin(), session->ran.end(), StopPipelinePhase::halt), 1);
    EXPECT_EQ(std::count(session->ran.begin(), session->ran.end(), StopPipelinePhase::title), 2);
    EXPECT_EQ(persistence_->persisted.size(), 1u);
    EXPECT_TRUE(environment_.alerts.empty());
}

TEST_F(MeetingRecordingCoordinatorTests, ASecondTitleFailureEndsInTheFailurePathWithTheAudioKept) {
    struct Case {
        const char* name;
        bool durable;
    };
    for (const Case& c : {Case{"durable stop: the stop job keeps the media for recovery", true},
                          Case{"undurable stop: the row is failed with recovery copies", false}}) {
        SCOPED_TRACE(c.name);
        environment_.alerts.clear();
        auto session = std::make_shared<ScriptedRecordingSession>();
        session->keepsArming = c.durable;
        session->failuresLeft[StopPipelinePhase::title] = 2;
        nextSessions_.push_back(session);
        const std::int64_t id = startRecording();
        const auto micSource = session->sources.at(MeetingStopMediaRole::rawMic);
        coordinator_->stopMeetingRecording("toggle");
        drain();
        ASSERT_EQ(environment_.alerts.size(), 1u);
        EXPECT_EQ(environment_.alerts[0], (std::pair<std::string, std::string>{"Meeting Recording",
                                                                                "The title model stopped responding."}));
        EXPECT_TRUE(environment_.completionNotices.empty());
        EXPECT_EQ(std::count(session->ran.begin(), session->ran.end(), StopPipelinePhase::halt), 1);
        const auto meeting = store_.meeting(id);
        ASSERT_TRUE(meeting);
        if (c.durable) {
            EXPECT_EQ(meeting->status, MeetingStatus::processing);
            EXPECT_TRUE(store_.hasUnfinishedMeetingStopJob(id));
        } else {
            EXPECT_EQ(meeting->status, MeetingStatus::failed);
            ASSERT_TRUE(meeting->micAudioPath);
            EXPECT_TRUE(std::filesystem::exists(*meeting->micAudioPath));
            EXPECT_NE(*meeting->micAudioPath, micSource.string());
            EXPECT_EQ(meeting->rawTranscript, "You: let's begin");
        }
        EXPECT_EQ(coordinator_->backgroundMeetingProcessingCount(), 0);
        EXPECT_TRUE(coordinator_->meetingFinalizationTasks().empty());
    }
}

TEST_F(MeetingRecordingCoordinatorTests, ALibraryFailureInPersistenceSaysTheAudioWasKept) {
    startRecording();
    persistence_->failure = std::make_exception_ptr(DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed));
    coordinator_->stopMeetingRecording("toggle");
    drain();
    ASSERT_EQ(environment_.alerts.size(), 1u);
    EXPECT_EQ(environment_.alerts[0].second, "Velloro retained the meeting audio, but couldn't safely update your local library.");
    EXPECT_EQ(environment_.unavailableReason, DatabaseUnavailableReasonCode::writeFailed);
}

TEST_F(MeetingRecordingCoordinatorTests, AQuitStopsTheRecordingAndWaitsForItsStop) {
    const std::int64_t id = startRecording();
    const Task<void> settle = coordinator_->settleForApplicationTermination();
    settle.startDetached(main_);
    drain();
    EXPECT_TRUE(settle.isDone());
    EXPECT_TRUE(coordinator_->hasSettledForApplicationTermination());
    ASSERT_EQ(persistence_->persisted.size(), 1u);
    EXPECT_EQ(persistence_->existingIDs[0], id);
}

TEST_F(MeetingRecordingCoordinatorTests, MicrophoneWarningsFollowTheHealthAndChangeOnlyWhenTheTextDoes) {
    const std::int64_t id = startRecording();
    auto session = sessions_.back();
    int syncs = 0;
    environment_.onSync = [&] { ++syncs; };
    const auto report = [&](MeetingMicHealthState state) {
        MeetingMicHealthSnapshot health;
        health.state = state;
        session->micHealth(health);
        drain();
    };
    for (int repeat = 0; repeat < 3; ++repeat) report(MeetingMicHealthState::micCallbacksMissing);
    ASSERT_TRUE(coordinator_->activeMeetingAudioWarning());
    EXPECT_EQ(coordinator_->activeMeetingAudioWarning()->meetingID, id);
    EXPECT_EQ(coordinator_->activeMeetingAudioWarning()->message,
              "Microphone audio is not reaching Velloro. This meeting transcript may miss your side.");
    EXPECT_EQ(syncs, 1);
    report(MeetingMicHealthState::micAllZeroWhileSystemActive);
    EXPECT_EQ(coordinator_->activeMeetingAudioWarning()->message,
              "Microphone audio is silent. This meeting transcript may miss your side.");
    report(MeetingMicHealthState::healthy);
    EXPECT_FALSE(coordinator_->activeMeetingAudioWarning());
    EXPECT_EQ(syncs, 3);
    report(MeetingMicHealthState::micCallbacksMissing);
    coordinator_->stopMeetingRecording("toggle");
    EXPECT_FALSE(coordinator_->activeMeetingAudioWarning());
    drain();
}

TEST_F(MeetingRecordingCoordinatorTests, TheStopPhasesReadTheCurrentSettingsWithTheTemplateTheMeetingStartedWith) {
    environment_.settings.defaultMeetingTemplateID = "stand-up";
    startRecording();
    const MeetingRecordingSession::ProcessingConfigProvider provider = sessions_.back()->processingConfig;
    ASSERT_TRUE(provider);
    // What the stop phases get, asked from the background executor as they ask.
    const auto read = [&]() -> std::pair<std::optional<AppConfig>, std::exception_ptr> {
        std::pair<std::optional<AppConfig>, std::exception_ptr> outcome;
        [](MeetingRecordingSession::ProcessingConfigProvider ask, std::pair<std::optional<AppConfig>, std::exception_ptr>* into) -> Task<void> {
            try {
                into->first = co_await ask();
            } catch (...) {
                into->second = std::current_exception();
            }
        }(provider, &outcome).start(background_);
        drain();
        return outcome;
    };

    environment_.settings.meetingSummaryBackend = "ollama";
    environment_.settings.defaultMeetingTemplateID = "one_on_one";
    const auto current = read();
    ASSERT_TRUE(current.first);
    EXPECT_EQ(current.first->meetingSummaryBackend, "ollama") << "a backend chosen while the meeting records holds for its notes";
    EXPECT_EQ(current.first->defaultMeetingTemplateID, "stand-up");

    environment_.databaseAvailable = false;
    const auto withoutLibrary = read();
    EXPECT_FALSE(withoutLibrary.first);
    EXPECT_TRUE(MeetingProcessingAuthorizationError::isFinalDispatchRevocation(withoutLibrary.second))
        << "without the library nothing is sent";

    environment_.databaseAvailable = true;
    coordinator_->stopMeetingRecording("toggle");
    drain();
    coordinator_.reset();
    const auto afterCoordinator = read();
    EXPECT_FALSE(afterCoordinator.first);
    EXPECT_FALSE(afterCoordinator.second);
}

TEST_F(MeetingRecordingCoordinatorTests, PauseAndResumeActOnlyOnARunningMeeting) {
    coordinator_->pauseMeetingRecording();  // nothing records: ignored
    startRecording();
    auto session = sessions_.back();
    coordinator_->resumeMeetingRecording();
    EXPECT_FALSE(session->paused);
    coordinator_->pauseMeetingRecording();
    EXPECT_TRUE(coordinator_->isPaused());
    coordinator_->resumeMeetingRecording();
    EXPECT_FALSE(coordinator_->isPaused());
}

TEST_F(MeetingRecordingCoordinatorTests, TheToggleStartsThenStops) {
    coordinator_->toggleMeetingRecording();
    drain();
    EXPECT_TRUE(coordinator_->isRecording());
    coordinator_->toggleMeetingRecording();
    drain();
    EXPECT_FALSE(coordinator_->isRecording());
    EXPECT_EQ(persistence_->persisted.size(), 1u);
}

TEST_F(MeetingRecordingCoordinatorTests, JoinOnlyOpensOnlyHttpsLinks) {
    coordinator_->joinOnly("https://meet.example.com/abc-defg");
    coordinator_->joinOnly("file:///etc/passwd");
    coordinator_->joinOnly("zoommtg://zoom.us/join?confno=1");
    EXPECT_EQ(environment_.openedLinks, std::vector<std::string>{"https://meet.example.com/abc-defg"});
    EXPECT_EQ(environment_.alerts.size(), 2u);
}

TEST_F(MeetingRecordingCoordinatorTests, AFailedStartWhileTheLibraryIsGoneIsDeferred) {
    auto failing = std::make_shared<ScriptedRecordingSession>();
    failing->startError = std::make_exception_ptr(std::runtime_error("The microphone is busy."));
    failing->duringStart = [&] { environment_.databaseAvailable = false; };
    nextSessions_.push_back(failing);
    const std::int64_t id = startRecording();
    EXPECT_EQ(coordinator_->deferredMeetingStartFailureIDs(), std::set<std::int64_t>{id});
    EXPECT_FALSE(coordinator_->activeMeetingID());
    EXPECT_EQ(statusOf(id), MeetingStatus::recording);
}

TEST_F(MeetingRecordingCoordinatorTests, AStartFromAnotherThreadEndsTheProcessNamingTheMethod) {
    if (!TANDREL_THREADING_CHECKS) {
        GTEST_SKIP() << "an optimised release does not check";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { coordinator_->startMeetingRecording(kTitle, std::nullopt, false, std::nullopt); }).join(),
                 "Threading check failed: .*MeetingRecordingCoordinator::startMeetingRecording\\(.*\\) called off "
                 "the main thread");
    EXPECT_DEATH(std::thread([&] { coordinator_->stopMeetingRecording("test"); }).join(),
                 "MeetingRecordingCoordinator::stopMeetingRecording");
}

}  // namespace
}  // namespace tandrel::testing
