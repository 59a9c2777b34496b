// The save question of a stopped meeting, the registry the quit seals, the start failure alert and
// showing a saved recording.
#include <gtest/gtest.h>

#include "TandrelApp/AudioCapture/CoreAudioSystemRecorderError.hpp"
#include "TandrelApp/MeetingRecording/Support/CoordinatorFixture.hpp"

namespace tandrel::testing {
namespace {

class MeetingRecordingSavePromptTests : public CoordinatorFixture {
protected:
    // Runs `task` on the main executor and answers its value once the executors are idle; none
    // while it still waits.
    std::optional<bool> run(Task<bool> task) {
        auto result = std::make_shared<std::optional<bool>>();
        Task<void> runner = [](Task<bool> inner, std::shared_ptr<std::optional<bool>> out) -> Task<void> {
            *out = co_await inner;
        }(std::move(task), result);
        runner.start(main_);
        runners_.push_back(runner);
        drain();
        pending_.push_back(result);
        return *result;
    }

    MeetingSessionResult resultWith(std::optional<MeetingRecordingSavePolicy> armedPolicy, bool retained,
                                    bool retainError = false) {
        MeetingSessionResult result;
        result.title = "Planning";
        if (armedPolicy) {
            MeetingStopMediaPromotion promotion;
            promotion.arming.savePolicy = *armedPolicy;
            result.stopMediaPromotion = std::make_shared<const MeetingStopMediaPromotion>(promotion);
        }
        if (retained) result.retainedRecordingURL = directory_ / "merged.wav";
        if (retainError) result.retainedRecordingError = std::make_exception_ptr(std::runtime_error("The disk is full."));
        return result;
    }

    std::vector<std::shared_ptr<std::optional<bool>>> pending_;
    std::vector<Task<void>> runners_;
    std::shared_ptr<MeetingRecordingCoordinator> coordinator_ = makeCoordinator();
};

TEST_F(MeetingRecordingSavePromptTests, TheArmedPolicyDecidesAndOnlyARetainedRecordingIsAskedAbout) {
    using Policy = MeetingRecordingSavePolicy;
    struct Case {
        const char* name;
        std::optional<Policy> armed;
        Policy setting;
        bool retained;
        bool retainError;
        std::optional<bool> expected;  // none: the question is asked
    };
    for (const Case& c : {Case{"always without a recording", Policy::always, Policy::never, false, false, true},
                          Case{"never with a recording", Policy::never, Policy::always, true, false, false},
                          Case{"armed policy wins over a changed setting", Policy::always, Policy::prompt, true, false, true},
                          Case{"no promotion: the setting", std::nullopt, Policy::never, true, false, false},
                          Case{"prompt without a recording", Policy::prompt, Policy::prompt, false, false, false},
                          Case{"prompt with a failed recording", Policy::prompt, Policy::prompt, true, true, false},
                          Case{"prompt with a recording", Policy::prompt, Policy::always, true, false, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        environment_.shownAlerts.clear();
        environment_.settings.meetingRecordingSavePolicy = c.setting;
        const auto decision = run(coordinator_->recordingSaveDecision(resultWith(c.armed, c.retained, c.retainError)));
        if (c.expected) {
            EXPECT_EQ(decision, c.expected);
            EXPECT_TRUE(environment_.shownAlerts.empty());
        } else {
            EXPECT_FALSE(decision) << "waits for the answer";
            EXPECT_EQ(environment_.shownAlerts.size(), 1u);
        }
    }
}

TEST_F(MeetingRecordingSavePromptTests, TheAnswerIsSaveOnlyForSaveRecording) {
    struct Case {
        const char* name;
        MeetingRecordingAlertResponse response;
        bool save;
    };
    for (const Case& c : {Case{"Save Recording", {0U, false}, true}, Case{"Don't Save", {1U, false}, false},
                          Case{"closed another way", {std::nullopt, false}, false}}) {
        SCOPED_TRACE(c.name);
        environment_.shownAlerts.clear();
        const auto result = std::make_shared<std::optional<bool>>();
        const MeetingSessionResult stopped = resultWith(MeetingRecordingSavePolicy::prompt, true);
        Task<void> runner = [](Task<bool> inner, std::shared_ptr<std::optional<bool>> out) -> Task<void> {
            *out = co_await inner;
        }(coordinator_->recordingSaveDecision(stopped), result);
        runner.start(main_);
        runners_.push_back(runner);
        drain();
        ASSERT_EQ(environment_.shownAlerts.size(), 1u);
        const auto& shown = environment_.shownAlerts[0];
        EXPECT_EQ(shown.alert.style, MeetingRecordingAlert::Style::informational);
        EXPECT_EQ(shown.alert.messageText, "Save meeting recording?");
        EXPECT_EQ(shown.alert.informativeText, "Keep a merged audio file for \"Planning\" so you can inspect it later in your file manager.");
        EXPECT_EQ(shown.alert.buttons, (std::vector<std::string>{"Save Recording", "Don't Save"}));
        EXPECT_EQ(shown.anchor, MeetingRecordingAlertAnchor::showingMainWindowIfNeeded);
        environment_.answer(0, c.response);
        drain();
        EXPECT_EQ(*result, c.save);
    }
    // Without a window the recording is saved.
    environment_.windowAvailable = false;
    EXPECT_EQ(run(coordinator_->recordingSaveDecision(resultWith(MeetingRecordingSavePolicy::prompt, true))), true);
}

TEST_F(MeetingRecordingSavePromptTests, AStopKeepsOrDropsTheRecordingAsAnsweredAndAQuitAnswersSave) {
    struct Case {
        const char* name;
        std::function<void()> respond;
        MeetingStopSaveDecision decision;
    };
    for (const Case& c : {Case{"Don't Save", [this] { environment_.answer(0, {1U, false}); }, MeetingStopSaveDecision::discard},
                          Case{"Save Recording", [this] { environment_.answer(0, {0U, false}); }, MeetingStopSaveDecision::save},
                          Case{"quit", [this] { coordinator_->recordingSavePrompts().sealForApplicationTermination(); },
                               MeetingStopSaveDecision::save}}) {
        SCOPED_TRACE(c.name);
        environment_.shownAlerts.clear();
        persistence_->saveDecisions.clear();
        auto session = std::make_shared<ScriptedRecordingSession>();
        session->retainedRecording = directory_ / "merged.wav";
        nextSessions_.push_back(session);
        ASSERT_TRUE(coordinator_->startMeetingRecording({"Planning", MeetingInitialTitleSource::userProvided}, std::nullopt,
                                                        false, std::nullopt));
        drain();
        coordinator_->stopMeetingRecording("toggle");
        drain();
        ASSERT_EQ(environment_.shownAlerts.size(), 1u);
        EXPECT_TRUE(persistence_->saveDecisions.empty()) << "the stop waits for the answer";
        EXPECT_TRUE(coordinator_->recordingSavePrompts().hasOpenQuestions());
        c.respond();
        drain();
        EXPECT_TRUE(environment_.shownAlerts[0].closed);
        EXPECT_FALSE(coordinator_->recordingSavePrompts().hasOpenQuestions());
        ASSERT_EQ(persistence_->saveDecisions.size(), 1u);
        EXPECT_EQ(persistence_->saveDecisions[0], c.decision == MeetingStopSaveDecision::save);
        EXPECT_EQ(store_.meetingStopJob(session->stopJobID())->saveDecision, c.decision);
        EXPECT_TRUE(coordinator_->meetingFinalizationTasks().empty());
    }
}

TEST_F(MeetingRecordingSavePromptTests, SealingAnswersOpenQuestionsWithSaveAndClosesThem) {
    MeetingRecordingSavePromptRegistry registry;
    int presented = 0;
    int closed = 0;
    std::vector<MeetingRecordingSavePromptRegistry::Answer> answers;
    const auto present = [&](MeetingRecordingSavePromptRegistry::Answer answer) -> MeetingRecordingSavePromptRegistry::ClosePresentation {
        ++presented;
        answers.push_back(answer);
        return [&] { ++closed; };
    };
    const auto first = run(registry.request(present));
    const auto second = run(registry.request(present));
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_TRUE(registry.hasOpenQuestions());

    registry.sealForApplicationTermination();
    drain();
    EXPECT_EQ(*pending_[0], true);
    EXPECT_EQ(*pending_[1], true);
    EXPECT_EQ(closed, 2);
    EXPECT_FALSE(registry.hasOpenQuestions());
    // The dialogs' own endings afterwards change nothing.
    for (const auto& answer : answers) answer(false);
    drain();
    EXPECT_EQ(*pending_[0], true);

    // Sealed: saved without asking; reopened: asked again.
    EXPECT_EQ(run(registry.request(present)), true);
    EXPECT_EQ(presented, 2);
    registry.reopenAdmission();
    EXPECT_FALSE(run(registry.request(present)));
    EXPECT_EQ(presented, 3);
    answers.back()(false);
    drain();
    EXPECT_EQ(*pending_.back(), false);

    // An answer given while presenting keeps no close action.
    closed = 0;
    EXPECT_EQ(run(registry.request([&](MeetingRecordingSavePromptRegistry::Answer answer) -> MeetingRecordingSavePromptRegistry::ClosePresentation {
                  answer(false);
                  return [&] { ++closed; };
              })),
              false);
    registry.sealForApplicationTermination();
    EXPECT_EQ(closed, 0);
}

TEST_F(MeetingRecordingSavePromptTests, AStartFailureOffersSoundSettingsOnlyForSystemAudioOnADesktopThatHasThem) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool soundSettings;
        const char* message;
        std::vector<std::string> buttons;
    };
    const auto systemAudio = std::make_exception_ptr(
        CoreAudioSystemRecorderError::of(CoreAudioSystemRecorderError::Code::fileCreationFailed));
    for (const Case& c : {Case{"system audio", systemAudio, true, "System audio capture failed", {"Open Sound Settings", "OK"}},
                          Case{"system audio, no sound settings", systemAudio, false, "System audio capture failed", {"OK"}},
                          Case{"other", std::make_exception_ptr(std::runtime_error("The microphone is busy.")), true,
                               "Meeting failed to start", {"OK"}}}) {
        SCOPED_TRACE(c.name);
        environment_.shownAlerts.clear();
        environment_.soundSettingsOpened = 0;
        environment_.soundSettingsAvailable = c.soundSettings;
        coordinator_->presentMeetingStartFailureAlert(c.error);
        ASSERT_EQ(environment_.shownAlerts.size(), 1u);
        const auto& shown = environment_.shownAlerts[0];
        EXPECT_EQ(shown.alert.style, MeetingRecordingAlert::Style::warning);
        EXPECT_EQ(shown.alert.messageText, c.message);
        EXPECT_EQ(shown.alert.buttons, c.buttons);
        environment_.answer(0, {0U, false});
        EXPECT_EQ(environment_.soundSettingsOpened, c.buttons.size() == 2 ? 1 : 0);
    }
    EXPECT_EQ(environment_.shownAlerts[0].alert.informativeText, "The microphone is busy.");
    environment_.shownAlerts.clear();
    coordinator_->presentMeetingStartFailureAlert(systemAudio);
    EXPECT_EQ(environment_.shownAlerts[0].alert.informativeText,
              "Could not start system audio recording. Velloro records the other applications' audio from the sound "
              "server's monitor of the default output: check that PipeWire or PulseAudio is running and an output "
              "device is chosen in the sound settings.\n\nError: Could not create output file");
}

TEST_F(MeetingRecordingSavePromptTests, ASavedRecordingIsShownAndAMissingOneIsReported) {
    const auto recording = directory_ / "Planning.m4a";
    writeTextFile(recording, "audio");
    coordinator_->revealMeetingRecordingInFinder(recording.string());
    EXPECT_EQ(environment_.revealed, std::vector<std::filesystem::path>{recording});

    std::filesystem::remove(recording);
    coordinator_->revealMeetingRecordingInFinder(recording.string());
    EXPECT_EQ(environment_.revealed.size(), 1u) << "opens nothing";
    ASSERT_EQ(environment_.alerts.size(), 1u);
    EXPECT_EQ(environment_.alerts[0].first, "Recording Not Found");
    EXPECT_EQ(environment_.alerts[0].second, "The saved meeting recording is no longer available on disk.");
}

}  // namespace
}  // namespace tandrel::testing
