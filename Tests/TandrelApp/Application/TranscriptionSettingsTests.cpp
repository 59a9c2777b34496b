// The controller's speech-model and post-processor choices and the model preparation after
// onboarding, over a real settings file and test speech backends on the test's main executor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "ApplicationTestSupport.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/XDGAutostartLaunchAtLoginManager.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelApp/Transcription/Support/TestAsrBackends.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Phase = ModelPreparationProgress::Phase;

class RecordingSurfaces final : public TranscriptionSettingsSurfaces {
public:
    void showRecorderLoading(const std::string& message) override { events.push_back("hud loading " + message); }
    void hideRecorderLoading() override { events.push_back("hud idle"); }
    void rebuildStatusMenu() override { events.push_back("menu"); }
    void syncAppStateIfMainWindowShown() override { events.push_back("sync"); }
    void switchActiveMeetingBackend(const BackendOption& option) override { events.push_back("meeting uses " + option.label); }
    void presentErrorAlert(const std::string& title, const std::string& message) override
    {
        events.push_back("alert " + title + ": " + message);
    }
    void playSystemSound(const std::string& name) override { events.push_back("sound " + name); }
    void startChatGPTSignIn() override { events.push_back("chatgpt sign-in"); }

    std::vector<std::string> events;
};

// The post-processor the coordinator creates on first use; records the model (by its option id)
// and prompt it is given, and every load.
class RecordingPostProcessing final : public DictationPostProcessor {
public:
    void configure(const Qwen3PostProcessorConfiguration& configuration)
    {
        const std::string folder = configuration.cacheDirectory.value_or("").filename().string();
        calls.push_back("configure " + folder.substr(std::string("postproc-").size()) +
                        " prompt=" + configuration.systemPrompt.substr(0, 5));
    }
    Task<void> reconfigure(Qwen3PostProcessorConfiguration configuration) override
    {
        configure(configuration);
        co_return;
    }
    Task<void> loadManager() override
    {
        calls.push_back("preload on");
        co_return;
    }
    Task<std::string> process(std::string text, std::optional<std::string>) override { co_return text; }
    Task<void> shutdown() override { co_return; }
    std::vector<std::string> calls;
};

struct RecordingMeetingHelpers {
    int starts = 0;
    static Task<void> start(std::shared_ptr<RecordingMeetingHelpers> helpers)
    {
        ++helpers->starts;
        co_return;
    }
};

const BackendOption& option(std::size_t number) { return BackendOption::all().at(number - 1); }

class TranscriptionSettingsTest : public ::testing::Test {
protected:
    TranscriptionSettingsTest()
    {
        testing::offscreenApplication();
        controller = std::make_unique<AppController>(AppIdentity::current(), main, clock, configStore, launchAtLogin, store);
        controller->setTranscriptionSettingsSurfaces(&surfaces);
        controller->setTranscriptionCoordinator(coordinator);
        controller->setModelAvailability({[this](const BackendOption& entry) { return onDisk.contains(entry.model); },
                                          [this] {
                                              std::vector<BackendOption> result;
                                              for (const auto& entry : BackendOption::all()) {
                                                  if (onDisk.contains(entry.model)) {
                                                      result.push_back(entry);
                                                  }
                                              }
                                              return result;
                                          },
                                          [this] { return installedPostProcessors; }, [this] { return devOverride; }});
    }
    ~TranscriptionSettingsTest() override
    {
        controller.reset();
        main.runUntilIdle();
        fs::remove_all(root);
    }

    static fs::path freshRoot()
    {
        const fs::path path = fs::temp_directory_path() / ("tandrel-transcription-settings-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }

    AppConfig saved() { return ConfigStore(root / "config.json", credentials).load(); }
    AppState& state() { return controller->appState(); }
    void run() { main.runUntilIdle(); }
    // Runs one controller call on the main executor, where the controller lives; work it starts
    // waits for run().
    template <class Call>
    auto onMain(Call&& call)
    {
        using Result = std::invoke_result_t<Call>;
        if constexpr (std::is_void_v<Result>) {
            main.post([&] { call(); });
            main.runOne();
        } else {
            std::optional<Result> result;
            main.post([&] { result.emplace(call()); });
            main.runOne();
            return *result;
        }
    }

    fs::path root = freshRoot();
    std::shared_ptr<MemorySecureCredentialStore> credentials = std::make_shared<MemorySecureCredentialStore>();
    bool failSaves = false;
    int saves = 0;
    ConfigStore configStore{root / "config.json", credentials, [this] {
                                if (failSaves) {
                                    throw std::runtime_error("the settings folder cannot be written");
                                }
                                ++saves;
                            }};
    XDGAutostartLaunchAtLoginManager launchAtLogin{root / "autostart", "com.pavik.velloro", "Velloro", "/usr/bin/true"};
    ManualExecutor main;
    ManualClock clock;
    DictationStore store{root / "recorder.db"};
    RecordingSurfaces surfaces;
    testing::Script script;
    std::set<std::string> onDisk;
    std::set<std::string> installedPostProcessors;
    bool devOverride = false;
    std::shared_ptr<RecordingPostProcessing> postProcessing = std::make_shared<RecordingPostProcessing>();
    std::shared_ptr<RecordingMeetingHelpers> meetingHelpers = std::make_shared<RecordingMeetingHelpers>();
    std::shared_ptr<AsrActivationLifecycle> lifecycle =
        std::make_shared<AsrActivationLifecycle>(main, testing::testRegistrations(main, script), clock);
    std::shared_ptr<TranscriptionCoordinator> coordinator = std::make_shared<TranscriptionCoordinator>(main, lifecycle, [this] {
        TranscriptionCoordinator::Options options;
        options.meetingHelperLoader = [helpers = meetingHelpers] { return RecordingMeetingHelpers::start(helpers); };
        options.makePostProcessor = [processing = postProcessing](const Qwen3PostProcessorConfiguration& configuration) {
            processing->configure(configuration);
            return processing;
        };
        options.clock = &clock;
        return options;
    }());
    std::unique_ptr<AppController> controller;
};

TEST_F(TranscriptionSettingsTest, TheWritePathResolvesBothSelectionsFromTheStoredPairs)
{
    EXPECT_EQ(controller->selectedBackend(), option(1));
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) {
        config.sttBackend = "whisper";
        config.sttModel = "small.en";
        config.meetingTranscriptionBackend = "whisper";
        config.meetingTranscriptionModel = "no-such-model";
    }));
    EXPECT_EQ(controller->selectedBackend(), option(4));
    EXPECT_EQ(controller->selectedMeetingTranscriptionBackend(), option(4)) << "an unknown meeting pair follows dictation";
    EXPECT_EQ(state().selectedBackend(), option(4));
    EXPECT_EQ(state().selectedMeetingTranscriptionBackend(), option(4));
    ASSERT_TRUE(onMain([&] { return controller->updateConfig([](AppConfig& config) { config.sttModel = "gone"; }); }));
    EXPECT_EQ(controller->selectedBackend(), option(1)) << "an unknown dictation pair falls back to the recommended entry";
}

TEST_F(TranscriptionSettingsTest, EnablingThePostProcessorWithNothingInstalledOpensTheModelsPaneAndAnswersFalse)
{
    ASSERT_TRUE(onMain([&] { return controller->updateConfig([](AppConfig& config) { config.enablePostProcessor = true; }); }));
    const int before = saves;
    EXPECT_FALSE(onMain([&] { return controller->setPostProcessorEnabled(true, {}, false); }));
    EXPECT_EQ(saves, before + 1) << "a switch left on is saved as off";
    EXPECT_FALSE(saved().enablePostProcessor);
    EXPECT_FALSE(controller->config().enablePostProcessor);
    EXPECT_EQ(state().selectedTab(), DashboardTab::settings);
    EXPECT_EQ(state().pendingSettingsPane(), std::optional<std::string>("models"));
    EXPECT_EQ(state().activePostProcessor(), PostProcessorOption::finetunedV3());
    run();
    EXPECT_TRUE(postProcessing->calls.empty());
    EXPECT_FALSE(controller->isPostProcessorReady());
}

TEST_F(TranscriptionSettingsTest, EnablingNormalisesToTheInstalledModelAndHandsItToTheCoordinator)
{
    installedPostProcessors = {"qwen35-0.8b"};
    EXPECT_TRUE(onMain([&] { return controller->setPostProcessorEnabled(true, installedPostProcessors, false); }));
    EXPECT_EQ(saved().activePostProcessorId, "qwen35-0.8b");
    EXPECT_TRUE(saved().enablePostProcessor);
    EXPECT_EQ(state().activePostProcessor(), PostProcessorOption::qwen35_0_8b());
    run();
    EXPECT_EQ(postProcessing->calls, (std::vector<std::string>{"configure qwen35-0.8b prompt=Clean", "preload on"}));
    EXPECT_TRUE(controller->isPostProcessorReady());
    ASSERT_TRUE(onMain([&] { return controller->setPostProcessorEnabled(false, {}, false); }));
    EXPECT_FALSE(controller->isPostProcessorReady()) << "off, even with a model installed";
    postProcessing->calls.clear();
    run();
    // The coordinator is told which model is chosen; disabled, it loads nothing.
    EXPECT_EQ(postProcessing->calls, std::vector<std::string>{"configure qwen35-0.8b prompt=Clean"});
    ASSERT_TRUE(onMain([&] { return controller->setPostProcessorEnabled(true, installedPostProcessors, false); }));

    // Nothing installed but a development override: the configured option runs.
    installedPostProcessors.clear();
    devOverride = true;
    EXPECT_TRUE(controller->isPostProcessorReady());
}

TEST_F(TranscriptionSettingsTest, PostProcessorActionsSaveOnlyRealChangesAndStartNoWorkWhileOffOrQuitting)
{
    const int before = saves;
    EXPECT_TRUE(onMain([&] { return controller->setPostProcessorEnabled(false, {}, false); })) << "already off";
    EXPECT_TRUE(onMain([&] { return controller->selectPostProcessor(PostProcessorOption::finetunedV3()); })) << "already configured";
    EXPECT_EQ(saves, before);
    EXPECT_EQ(state().activePostProcessor(), PostProcessorOption::finetunedV3());
    EXPECT_TRUE(onMain([&] { return controller->updatePostProcessorSystemPrompt("Fix typos only.", {"qwen35-postproc-v3"}, false); }));
    EXPECT_EQ(saved().postProcessorSystemPrompt, "Fix typos only.");
    run();
    EXPECT_TRUE(postProcessing->calls.empty()) << "nothing runs while the switch is off";

    installedPostProcessors = {"qwen35-postproc-v3"};
    ASSERT_TRUE(onMain([&] { return controller->setPostProcessorEnabled(true, installedPostProcessors, false); }));
    run();
    postProcessing->calls.clear();
    state().setIsTerminationAdmissionSealed(true);
    EXPECT_TRUE(onMain([&] { return controller->selectPostProcessor(PostProcessorOption::finetunedV2()); }));
    EXPECT_EQ(saved().activePostProcessorId, "qwen3-postproc-v2");
    EXPECT_TRUE(onMain([&] { return controller->updatePostProcessorSystemPrompt("Other.", installedPostProcessors, false); }));
    run();
    EXPECT_TRUE(postProcessing->calls.empty()) << "quitting has sealed admission";

    failSaves = true;
    EXPECT_FALSE(onMain([&] { return controller->selectPostProcessor(PostProcessorOption::qwen35_0_8b()); }));
    EXPECT_EQ(state().activePostProcessor(), PostProcessorOption::finetunedV2()) << "a failed save changes nothing";
}

TEST_F(TranscriptionSettingsTest, TwoQuickDictationChoicesSupersedeTheFirstWarmUp)
{
    const auto loading = script.hold(option(3).model);
    testing::StandardErrorCapture log;
    onMain([&] { return controller->selectBackend(option(3)); });
    run();
    onMain([&] { return controller->selectBackend(option(1)); });
    run();
    loading->resolve({});
    run();
    const std::string lines = log.finish();

    EXPECT_EQ(saved().sttBackend, "sonvik");
    EXPECT_EQ(state().selectedBackend(), option(1));
    EXPECT_NE(lines.find("[tandrel] advisory_asr_warm_superseded backend=whisper_run"), std::string::npos) << lines;
    EXPECT_EQ(lifecycle->residentKey(), (AsrModelKey{"sonvik", option(1).model}));
    // Only Whisper shows the HUD's loading state, and it ends even though its warm-up was overtaken.
    EXPECT_EQ(surfaces.events, (std::vector<std::string>{"hud loading Warming up...", "hud idle", "menu", "sync", "menu", "sync"}));
    EXPECT_EQ(meetingHelpers->starts, 0) << "a dictation use case loads no meeting helpers";
}

TEST_F(TranscriptionSettingsTest, QuittingShutsDownTheCoordinatorTheControllerHolds)
{
    onMain([&] { return controller->selectBackend(option(3)); });
    run();
    ASSERT_EQ(lifecycle->residentKey(), (AsrModelKey{"whisper", option(3).model}));
    onMain([&] { controller->quitApp(); });
    run();
    EXPECT_EQ(lifecycle->residentKey(), std::nullopt);
    EXPECT_TRUE(lifecycle->isShutdownQuiescent());
    EXPECT_TRUE(controller->isFinishingTermination());
}

TEST_F(TranscriptionSettingsTest, AMeetingModelThatMustBeDownloadedButIsNotIsRefusedAndFallsBack)
{
    onDisk = {option(3).model, option(4).model};
    ASSERT_TRUE(controller->updateConfig([](AppConfig& config) {
        config.sttBackend = "whisper";
        config.sttModel = "small.en";
    }));
    onMain([&] { return controller->selectMeetingTranscriptionBackend(option(5), true); });
    EXPECT_EQ(surfaces.events.front(),
              "alert Meeting model unavailable: Download Whisper Medium before using it for meeting transcription.");
    EXPECT_EQ(saved().meetingTranscriptionModel, "small.en") << "normalisation prefers the dictation model";
    EXPECT_EQ(controller->selectedMeetingTranscriptionBackend(), option(4));

    surfaces.events.clear();
    onMain([&] { return controller->selectMeetingTranscriptionBackend(option(5), false); });
    EXPECT_EQ(saved().meetingTranscriptionModel, "medium.en") << "not required to be downloaded";
    run();
    EXPECT_EQ(surfaces.events, (std::vector<std::string>{"meeting uses Whisper Medium", "menu"}));
    EXPECT_EQ(meetingHelpers->starts, 1) << "a meeting model always loads the meeting helpers";
}

TEST_F(TranscriptionSettingsTest, NormalisingTheMeetingModelKeepsADownloadedOneAndSavesOnlyASwitch)
{
    const int before = saves;
    EXPECT_EQ(onMain([&] { return controller->normalizeMeetingTranscriptionSelectionForAvailability({}); }), std::nullopt);
    EXPECT_EQ(saves, before);
    EXPECT_EQ(onMain([&] { return controller->normalizeMeetingTranscriptionSelectionForAvailability({option(2), option(1)}); }), option(1));
    EXPECT_EQ(saves, before) << "the configured model is downloaded";

    testing::StandardErrorCapture log;
    EXPECT_EQ(onMain([&] { return controller->normalizeMeetingTranscriptionSelectionForAvailability({option(3), option(4)}); }), option(3));
    EXPECT_NE(log.finish().find("meeting_transcription_model_unavailable_switched_to"), std::string::npos);
    EXPECT_EQ(saved().meetingTranscriptionModel, "tiny.en");
    EXPECT_EQ(state().selectedMeetingTranscriptionBackend(), option(3));
}

TEST_F(TranscriptionSettingsTest, TheTrayLooksTheLabelUpInTheWholeCatalogue)
{
    onMain([&] { return controller->selectBackendFromMenu(std::nullopt); });
    onMain([&] { return controller->selectBackendFromMenu("Whisper Gigantic"); });
    EXPECT_EQ(saved().sttModel, AppConfig().sttModel);
    onMain([&] { return controller->selectBackendFromMenu("Whisper Medium"); });
    EXPECT_EQ(saved().sttModel, "medium.en");
}

TEST_F(TranscriptionSettingsTest, TheSummaryBackendFollowsTheProviderRulesAndChatGPTNeedsASignIn)
{
    EXPECT_EQ(controller->selectedMeetingSummaryBackend().label, "ChatGPT");
    ASSERT_TRUE(onMain([&] { return controller->updateConfig([](AppConfig& config) { config.meetingCleanupModel = "llama3"; }); }));
    onMain([&] { return controller->selectMeetingSummaryBackendFromMenu("ChatGPT"); });
    EXPECT_EQ(surfaces.events, std::vector<std::string>{"chatgpt sign-in"}) << "signed out: the choice is left alone";
    onMain([&] { return controller->selectMeetingSummaryBackendFromMenu("Llama Cloud"); });
    onMain([&] { return controller->selectMeetingSummaryBackendFromMenu(std::nullopt); });
    EXPECT_EQ(saved().meetingCleanupModel, "llama3");

    onMain([&] { return controller->selectMeetingSummaryBackend(MeetingSummaryBackendOption::resolve("chatgpt")); });
    EXPECT_EQ(saved().meetingCleanupModel, "llama3") << "the configured backend keeps its clean-up model";
    EXPECT_EQ(saved().onboardingSummaryChoice, std::optional<std::string>("chatgpt"));
    onMain([&] { return controller->selectMeetingSummaryBackendFromMenu("Local (built-in)"); });
    EXPECT_EQ(saved().meetingSummaryBackend, "local_llm");
    EXPECT_EQ(saved().meetingCleanupModel, "");
    EXPECT_EQ(saved().onboardingSummaryChoice, std::optional<std::string>("local"));
    EXPECT_EQ(state().selectedMeetingSummaryBackend().label, "Local (built-in)");
    onMain([&] { return controller->selectMeetingSummaryBackendFromMenu("Ollama"); });
    EXPECT_EQ(saved().onboardingSummaryChoice, std::nullopt);

    state().setIsChatGPTAuthenticated(true);
    onMain([&] { return controller->selectMeetingSummaryBackendFromMenu("ChatGPT"); });
    EXPECT_EQ(saved().meetingSummaryBackend, "chatgpt");
    ASSERT_TRUE(onMain([&] { return controller->updateConfig([](AppConfig& config) { config.meetingSummaryBackend = "gemini"; }); }));
    EXPECT_EQ(controller->selectedMeetingSummaryBackend().label, "ChatGPT") << "an unknown backend selects ChatGPT";

    onMain([&] { return controller->selectCohereLanguage("xx"); });
    EXPECT_EQ(saved().cohereLanguage, "en");
    onMain([&] { return controller->selectCohereLanguage("ja"); });
    EXPECT_EQ(saved().cohereLanguage, "ja");
}

class OnboardingModelPreparationTest : public TranscriptionSettingsTest {
protected:
    void expectStatus(std::optional<std::string> title, std::optional<std::string> detail, std::optional<double> progress,
                      bool afterDownload, bool active, bool complete)
    {
        EXPECT_EQ(state().modelPreparationTitle(), title);
        EXPECT_EQ(state().modelPreparationDetail(), detail);
        EXPECT_EQ(state().modelPreparationProgress(), progress);
        EXPECT_EQ(state().isModelPreparingAfterDownload(), afterDownload);
        EXPECT_EQ(state().modelPreparationIsActive(), active);
        EXPECT_EQ(state().modelPreparationIsComplete(), complete);
    }
};

TEST_F(OnboardingModelPreparationTest, SuccessShowsTheReadyNoticeForFiveSecondsWithTheSound)
{
    onDisk = {option(1).model};
    script.progress = {{Phase::loading, 0.5, std::nullopt, std::nullopt, std::nullopt}};
    onMain([&] { controller->onboardingModelPreparation().continueModelPreparationAfterOnboarding(option(1), OnboardingUseCase::meetings,
                                                                                    1.4, std::nullopt, false); });
    expectStatus("Preparing Parakeet v3", "Preparing Parakeet v3...", 1.0, false, true, false);
    run();
    expectStatus("Parakeet v3 ready", "Ready for transcription", 1.0, false, false, true);
    EXPECT_EQ(surfaces.events, (std::vector<std::string>{"sound Glass", "menu"}));
    EXPECT_EQ(meetingHelpers->starts, 1);

    clock.advance(4900ms);
    run();
    EXPECT_EQ(state().modelPreparationTitle(), std::optional<std::string>("Parakeet v3 ready"));
    clock.advance(100ms);
    run();
    expectStatus(std::nullopt, std::nullopt, std::nullopt, false, false, false);
}

TEST_F(OnboardingModelPreparationTest, AFailedDownloadShowsThePausedNoticeForTwelveSeconds)
{
    ASSERT_TRUE(onMain([&] { return controller->updateConfig([](AppConfig& config) { config.soundEnabled = false; }); }));
    script.failing.insert(option(3).model);
    testing::StandardErrorCapture log;
    onMain([&] { controller->onboardingModelPreparation().continueModelPreparationAfterOnboarding(option(3), OnboardingUseCase::dictation,
                                                                                    -0.1, "Downloading 40%", false); });
    expectStatus("Preparing Whisper Tiny English", "Downloading 40%", 0.0, false, true, false);
    run();
    EXPECT_NE(log.finish().find("post_onboarding_model_preparation_failed"), std::string::npos);
    expectStatus("Download paused", "Download failed. Check your connection and retry.", std::nullopt, false, false, false);
    EXPECT_TRUE(surfaces.events.empty());
    EXPECT_EQ(meetingHelpers->starts, 0);

    clock.advance(11s);
    run();
    EXPECT_EQ(state().modelPreparationTitle(), std::optional<std::string>("Download paused"));
    clock.advance(1s);
    run();
    expectStatus(std::nullopt, std::nullopt, std::nullopt, false, false, false);

    // Complete files with a failed load: the setup, not the download, paused.
    onDisk = {option(3).model};
    onMain([&] { controller->onboardingModelPreparation().continueModelPreparationAfterOnboarding(option(3), OnboardingUseCase::dictation,
                                                                                    std::nullopt, std::nullopt, true); });
    run();
    expectStatus("Model setup paused", "Model setup failed. Restart Velloro or retry from Models.", std::nullopt, false,
                 false, false);
}

TEST_F(OnboardingModelPreparationTest, ASupersededAttemptPublishesNothing)
{
    const auto loading = script.hold(option(1).model);
    onDisk = {option(1).model, option(3).model};
    auto& preparation = controller->onboardingModelPreparation();
    onMain([&] { preparation.continueModelPreparationAfterOnboarding(option(1), OnboardingUseCase::dictation, 0.2, std::nullopt, false); });
    run();
    onMain([&] { preparation.continueModelPreparationAfterOnboarding(option(3), OnboardingUseCase::dictation, std::nullopt, std::nullopt,
                                                        false); });
    run();
    loading->resolve({});
    run();
    expectStatus("Whisper Tiny English ready", "Ready for transcription", 1.0, false, false, true);
    EXPECT_EQ(surfaces.events, (std::vector<std::string>{"sound Glass", "menu"})) << "one notice, one sound";
    EXPECT_FALSE(preparation.hasAttempt());

    // A newer status survives an older notice's timer.
    state().setModelPreparationTitle(std::string("Preparing Whisper Small"));
    clock.advance(5s);
    run();
    EXPECT_EQ(state().modelPreparationTitle(), std::optional<std::string>("Preparing Whisper Small"));
}

TEST_F(OnboardingModelPreparationTest, APreloadThatLeavesTheFilesIncompleteIsAnUnfinishedDownload)
{
    std::vector<ModelPreparationProgress> seen;
    {
        std::exception_ptr failure;
        auto attempt = [](OnboardingModelPreparation* preparation, std::vector<ModelPreparationProgress>* values,
                          std::exception_ptr* error) -> Task<void> {
            try {
                AsrProgressCallback record = [values](const ModelPreparationProgress& value) { values->push_back(value); };
                co_await preparation->downloadModelForOnboarding(option(4), OnboardingUseCase::dictation, std::move(record));
            } catch (...) {
                *error = std::current_exception();
            }
        }(&controller->onboardingModelPreparation(), &seen, &failure);
        attempt.start(main);
        run();
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "TandrelOnboardingModelDownload");
            EXPECT_EQ(error.code(), 1);
            EXPECT_STREQ(error.what(), "Whisper Small was not downloaded successfully.");
        }
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().phase, Phase::checking);
    EXPECT_EQ(seen.front().status, std::optional<std::string>("Checking Whisper Small files..."));
}

}  // namespace
}  // namespace tandrel
