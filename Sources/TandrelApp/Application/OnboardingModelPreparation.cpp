#include "TandrelApp/Application/OnboardingModelPreparation.hpp"

#include <algorithm>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Error.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/Yield.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using namespace std::chrono_literals;
using Phase = ModelPreparationProgress::Phase;

std::optional<double> clamped(std::optional<double> progress)
{
    if (progress) {
        return std::clamp(*progress, 0.0, 1.0);
    }
    return std::nullopt;
}

}  // namespace

OnboardingModelPreparation::OnboardingModelPreparation(OnboardingModelPreparationContext context)
    : context_(std::move(context)) {}

OnboardingModelPreparation::~OnboardingModelPreparation()
{
    weakFactory_.invalidateWeakPtrs();
    if (attempt_) {
        attempt_->task.cancel();
    }
    for (const auto& notice : notices_) {
        notice.cancel();
    }
}

void OnboardingModelPreparation::continueModelPreparationAfterOnboarding(const BackendOption& option, OnboardingUseCase useCase,
                                                                         std::optional<double> initialProgress,
                                                                         std::optional<std::string> initialStatus,
                                                                         bool isPreparing)
{
    TANDREL_CHECK_ON_EXECUTOR(context_.main);
    if (attempt_) {
        attempt_->task.cancel();
    }
    const UUID token = UUID::random();
    updateModelPreparationStatus("Preparing " + option.label,
                                 initialStatus ? *initialStatus : "Preparing " + option.label + "...", initialProgress,
                                 isPreparing, Publication::inProgress);
    attempt_.emplace(Attempt{token, runAttempt(weakFactory_.weakPtr(), token, option, useCase)});
    attempt_->task.start(context_.main);
}

Task<void> OnboardingModelPreparation::runAttempt(Self self, UUID token, BackendOption option, OnboardingUseCase useCase)
{
    OnboardingModelPreparation* preparation = self.get();
    if (preparation == nullptr) {
        co_return;
    }
    // Values reach the main thread in the order they were reported, and only while this attempt
    // is current and readiness has not been published.
    auto dispatcher = std::make_shared<MainActorModelPreparationProgressDispatcher>(
        preparation->context_.main, [self, token, option](const ModelPreparationProgress& value) {
            OnboardingModelPreparation* current = self.get();
            if (current != nullptr && current->isCurrent(token) && !current->context_.appState.modelPreparationIsComplete()) {
                current->applyModelPreparationProgress(value, option);
            }
        });
    std::exception_ptr failure;
    try {
        // Built apart from the co_await: g++ 12 destroys what a lambda in the operand captures twice.
        AsrProgressCallback report = [dispatcher](const ModelPreparationProgress& value) { dispatcher->report(value); };
        co_await preparation->downloadModelForOnboarding(option, useCase, std::move(report));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Behind every delivery already posted: a late value can never follow the ready notice.
        co_await yield();
    }
    if ((preparation = self.get()) != nullptr) {
        preparation->finishAttempt(token, option, failure);
    } else if (failure && !isModelPreparationCancellation(failure)) {
        Log::app().publicError("post_onboarding_model_preparation_failed");
    }
}

void OnboardingModelPreparation::finishAttempt(const UUID& token, const BackendOption& option, std::exception_ptr failure)
{
    const bool current = isCurrent(token);
    if (current) {
        attempt_.reset();
    }
    if (!failure) {
        if (current) {
            updateModelPreparationStatus(option.label + " ready", "Ready for transcription", 1.0, false, Publication::ready);
            if (context_.config().soundEnabled) {
                context_.surfaces().playSystemSound("Glass");
            }
            context_.surfaces().rebuildStatusMenu();
        }
        return;
    }
    if (isModelPreparationCancellation(failure)) {
        return;
    }
    if (current) {
        if (context_.availability().isDownloaded(option)) {
            updateModelPreparationStatus("Model setup paused", "Model setup failed. Restart Velloro or retry from Models.",
                                         std::nullopt, false, Publication::paused);
        } else {
            updateModelPreparationStatus("Download paused", "Download failed. Check your connection and retry.",
                                         std::nullopt, false, Publication::paused);
        }
    }
    Log::app().publicError("post_onboarding_model_preparation_failed");
}

Task<void> OnboardingModelPreparation::downloadModelForOnboarding(BackendOption option, OnboardingUseCase useCase,
                                                                  AsrProgressCallback progress)
{
    ModelPreparationProgress first;
    if (context_.availability().isDownloaded(option)) {
        first.phase = Phase::loading;
        first.status = "Loading " + option.label + "...";
    } else {
        first.phase = Phase::checking;
        first.status = "Checking " + option.label + " files...";
    }
    if (progress) {
        progress(first);
    }
    const auto coordinator = context_.coordinator();
    const bool postProcessorReady = context_.isPostProcessorReady();
    co_await coordinator->preloadRequired(option, postProcessorReady, includesMeetings(useCase), progress);
    if (!context_.availability().isDownloaded(option)) {
        throw Error("TandrelOnboardingModelDownload", 1, option.label + " was not downloaded successfully.");
    }
}

void OnboardingModelPreparation::applyModelPreparationProgress(const ModelPreparationProgress& value, const BackendOption& option)
{
    if (value.phase == Phase::ready) {
        return;
    }
    const bool afterDownload = value.phase == Phase::verifying || value.phase == Phase::compiling ||
                               value.phase == Phase::loading || value.phase == Phase::warming;
    updateModelPreparationStatus("Preparing " + option.label, value.statusText(option.label), value.fraction, afterDownload,
                                 Publication::inProgress);
}

void OnboardingModelPreparation::updateModelPreparationStatus(std::optional<std::string> title, std::optional<std::string> detail,
                                                              std::optional<double> progress, bool isPreparing,
                                                              Publication publication)
{
    AppState& state = context_.appState;
    state.setModelPreparationTitle(title);
    state.setModelPreparationDetail(detail);
    switch (publication) {
        case Publication::inProgress:
            state.setModelPreparationProgress(clamped(progress));
            state.setIsModelPreparingAfterDownload(isPreparing);
            state.setModelPreparationIsActive(true);
            state.setModelPreparationIsComplete(false);
            return;
        case Publication::ready:
            state.setModelPreparationProgress(1.0);
            state.setIsModelPreparingAfterDownload(false);
            state.setModelPreparationIsActive(false);
            state.setModelPreparationIsComplete(true);
            break;
        case Publication::paused:
            state.setModelPreparationProgress(std::nullopt);
            state.setIsModelPreparingAfterDownload(false);
            state.setModelPreparationIsActive(false);
            state.setModelPreparationIsComplete(false);
            break;
    }
    std::erase_if(notices_, [](const Task<void>& notice) { return notice.isDone(); });
    notices_.push_back(clearNoticeLater(weakFactory_.weakPtr(), publication, std::move(title)));
    notices_.back().start(context_.main);
}

Task<void> OnboardingModelPreparation::clearNoticeLater(Self self, Publication publication, std::optional<std::string> title)
{
    OnboardingModelPreparation* preparation = self.get();
    if (preparation == nullptr) {
        co_return;
    }
    Clock& clock = preparation->context_.clock;
    try {
        co_await sleep(clock, publication == Publication::ready ? 5s : 12s);
    } catch (const CancellationError&) {
        // A cancelled sleep counts as finished.
    }
    preparation = self.get();
    if (preparation == nullptr) {
        co_return;
    }
    AppState& state = preparation->context_.appState;
    if (state.modelPreparationTitle() != title) {
        co_return;
    }
    if (publication == Publication::ready) {
        if (state.modelPreparationIsComplete()) {
            state.setModelPreparationTitle(std::nullopt);
            state.setModelPreparationDetail(std::nullopt);
            state.setModelPreparationProgress(std::nullopt);
            state.setIsModelPreparingAfterDownload(false);
            state.setModelPreparationIsActive(false);
            state.setModelPreparationIsComplete(false);
        }
    } else if (!state.modelPreparationProgress() && !state.isModelPreparingAfterDownload() &&
               !state.modelPreparationIsActive() && !state.modelPreparationIsComplete()) {
        state.setModelPreparationTitle(std::nullopt);
        state.setModelPreparationDetail(std::nullopt);
    }
}

}  // namespace tandrel
