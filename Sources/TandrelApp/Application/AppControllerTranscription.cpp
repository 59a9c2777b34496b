// The controller's speech models, post-processor and model preparation: built here, reached
// through BackendSelection and OnboardingModelPreparation.
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationServices.hpp"
#include "TandrelApp/Transcription/AsrBackendRegistry.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// What exists of the surfaces so far: the tray menu and alerts. The recorder HUD, the main
// window, the meeting session, sounds and the ChatGPT sign-in take their share as they land.
class ControllerTranscriptionSurfaces final : public TranscriptionSettingsSurfaces {
public:
    explicit ControllerTranscriptionSurfaces(AppController& controller) : controller_(controller) {}

    void showRecorderLoading(const std::string&) override {}
    void hideRecorderLoading() override {}
    void rebuildStatusMenu() override
    {
        if (auto* statusBar = controller_.statusBarController()) {
            statusBar->refresh();
        }
    }
    void syncAppStateIfMainWindowShown() override {}
    void switchActiveMeetingBackend(const BackendOption&) override {}
    void presentErrorAlert(const std::string& title, const std::string& message) override
    {
        controller_.presentErrorAlert(title, message);
    }
    void playSystemSound(const std::string&) override {}
    // The sign-in comes with the cloud account; until then the menu leaves the choice alone.
    void startChatGPTSignIn() override { Log::app().publicNotice("chatgpt_sign_in_not_installed"); }

private:
    AppController& controller_;
};

// Quitting shuts down whichever coordinator the controller holds then.
class CoordinatorTranscriptionTermination final : public TranscriptionTerminationParticipant {
public:
    explicit CoordinatorTranscriptionTermination(AppController& controller) : controller_(controller) {}

    Task<bool> shutdownForApplicationTermination() override
    {
        return shutDown(controller_.transcriptionCoordinator());
    }

private:
    static Task<bool> shutDown(std::shared_ptr<TranscriptionCoordinator> coordinator)
    {
        if (!coordinator) {
            co_return true;
        }
        co_return co_await coordinator->shutdownForApplicationTermination();
    }

    AppController& controller_;
};

}  // namespace

void AppController::installTranscription()
{
    defaultTranscriptionSurfaces_ = std::make_unique<ControllerTranscriptionSurfaces>(*this);
    transcriptionSurfaces_ = defaultTranscriptionSurfaces_.get();
    auto* main = dynamic_cast<MainExecutor*>(&mainExecutor_);
    if (main != nullptr) {
        modelDownloadCenter_ = ModelDownloadCenter::make(*main, clock_);
    }
    TranscriptionCoordinator::Options coordinatorOptions;
    coordinatorOptions.downloadCenter = modelDownloadCenter_;
    coordinatorOptions.pairArtifact = std::make_shared<PostProcessorPairArtifact>(
        appDistributionChannel(identity_.supportDirectoryName()), &PostProcessorPairArtifact::processEnvironment, supportDirectory());
    coordinatorOptions.clock = &clock_;
    transcriptionCoordinator_ = std::make_shared<TranscriptionCoordinator>(
        std::make_shared<AsrActivationLifecycle>(AsrBackendRegistry::all(), clock_, AsrActivationLifecycle::BeforeCommit{},
                                                 modelDownloadCenter_),
        std::move(coordinatorOptions));
    transcriptionTermination_ = std::make_unique<CoordinatorTranscriptionTermination>(*this);
    terminationServices_.transcription = transcriptionTermination_.get();
    backendSelection_ = std::make_unique<BackendSelection>(BackendSelectionContext{
        appState_,
        [this]() -> const AppConfig& { return config_; },
        [this](const std::function<void(AppConfig&)>& change) { return updateConfig(change); },
        [this] { return transcriptionCoordinator_; },
        [this]() -> TranscriptionSettingsSurfaces& { return *transcriptionSurfaces_; },
        [this]() -> const ModelAvailability& { return modelAvailability_; },
    });
    if (main != nullptr) {
        onboardingModelPreparation_ = std::make_unique<OnboardingModelPreparation>(OnboardingModelPreparationContext{
            *main,
            clock_,
            appState_,
            [this]() -> const AppConfig& { return config_; },
            [this] { return transcriptionCoordinator_; },
            [this]() -> TranscriptionSettingsSurfaces& { return *transcriptionSurfaces_; },
            [this]() -> const ModelAvailability& { return modelAvailability_; },
            [this] { return isPostProcessorReady(); },
        });
    }
    backendSelection_->resolveSelections(config_);
}

void AppController::setTranscriptionSettingsSurfaces(TranscriptionSettingsSurfaces* surfaces)
{
    transcriptionSurfaces_ = surfaces != nullptr ? surfaces : defaultTranscriptionSurfaces_.get();
}

}  // namespace tandrel
