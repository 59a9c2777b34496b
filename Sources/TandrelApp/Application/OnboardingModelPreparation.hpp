#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/MainExecutor.hpp"
#include "Concurrency/Task.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/Application/TranscriptionSettingsSurfaces.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/OnboardingUseCase.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

struct OnboardingModelPreparationContext {
    MainExecutor& main;
    Clock& clock;
    AppState& appState;
    std::function<const AppConfig&()> config;
    std::function<std::shared_ptr<TranscriptionCoordinator>()> coordinator;
    std::function<TranscriptionSettingsSurfaces&()> surfaces;
    std::function<const ModelAvailability&()> availability;
    std::function<bool()> isPostProcessorReady;
};

// Carries the speech model the first-run wizard chose on in the background after the wizard
// closes, publishing its status into the application state and ending with a "ready" notice
// that clears after 5 s or a "paused" one that clears after 12 s. One attempt at a time: a new
// one cancels the old, and every effect of an attempt first checks that it is still the current
// one. Tasks reach this object weakly. Main thread only.
class OnboardingModelPreparation {
public:
    explicit OnboardingModelPreparation(OnboardingModelPreparationContext context);
    ~OnboardingModelPreparation();
    OnboardingModelPreparation(const OnboardingModelPreparation&) = delete;
    OnboardingModelPreparation& operator=(const OnboardingModelPreparation&) = delete;

    // Returns at once; the wizard's last progress, status line and whether it was past the download.
    void continueModelPreparationAfterOnboarding(const BackendOption& option, OnboardingUseCase useCase,
                                                 std::optional<double> initialProgress,
                                                 std::optional<std::string> initialStatus, bool isPreparing);
    // Loads (downloading as needed) the model and the post-processor; fails when the model's files
    // are still incomplete afterwards ("<label> was not downloaded successfully.").
    Task<void> downloadModelForOnboarding(BackendOption option, OnboardingUseCase useCase, AsrProgressCallback progress);

    bool hasAttempt() const { return attempt_.has_value(); }

private:
    enum class Publication { inProgress, ready, paused };
    struct Attempt {
        UUID token;
        Task<void> task;
    };
    using Self = WeakPtr<OnboardingModelPreparation>;

    static Task<void> runAttempt(Self self, UUID token, BackendOption option, OnboardingUseCase useCase);
    static Task<void> clearNoticeLater(Self self, Publication publication, std::optional<std::string> title);
    // Publishes the end of an attempt, when it is still the current one.
    void finishAttempt(const UUID& token, const BackendOption& option, std::exception_ptr failure);
    bool isCurrent(const UUID& token) const { return attempt_ && attempt_->token == token; }
    void applyModelPreparationProgress(const ModelPreparationProgress& value, const BackendOption& option);
    void updateModelPreparationStatus(std::optional<std::string> title, std::optional<std::string> detail,
                                      std::optional<double> progress, bool isPreparing, Publication publication);

    OnboardingModelPreparationContext context_;
    std::optional<Attempt> attempt_;
    // The self-clearing notices still waiting; cancelled (ending their sleep) when this object goes.
    std::vector<Task<void>> notices_;
    WeakPtrFactory<OnboardingModelPreparation> weakFactory_{*this, context_.main};
};

}  // namespace tandrel
