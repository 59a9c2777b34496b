#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "TandrelApp/AppShell/AppState.hpp"

namespace tandrel {

// An error as an update backend reports it: its domain and code, whether it carries the
// "no update found" reason, and the text shown to the user.
struct UpdateFrameworkError {
    static constexpr const char* frameworkDomain = "GlintUpdateErrorDomain";
    std::string domain;
    std::int64_t code = 0;
    bool hasNoUpdateReason = false;
    std::string localizedDescription;
};

namespace UpdateFailureGuidance {
// "No update found": the framework's code 1001, or any error of its domain with the no-update reason.
bool isNoUpdateError(const UpdateFrameworkError& error);
// Installation failures after which the user is told how to finish by hand.
bool shouldShowFallback(const UpdateFrameworkError& error);
}  // namespace UpdateFailureGuidance

// Turns an update backend's reports into the update status of the application state. A check that
// never reports returns to the earlier status after 30 seconds unless something newer happened.
// Main thread only; its timers post their work to `mainExecutor` and do nothing once it is gone.
class GlintUpdateDelegate {
public:
    enum class UserChoice { skip, install, dismiss };
    using GuidancePresenter = std::function<void(const std::string& title, const std::string& message)>;

    GlintUpdateDelegate(AppState& appState, Executor& mainExecutor, Clock& clock, GuidancePresenter presentGuidance);
    ~GlintUpdateDelegate();

    void checkMayBePerformed();
    void validUpdateFound(const std::string& version);
    void noUpdateFound(const UpdateFrameworkError& error);
    void updateDownloaded(const std::string& version);
    void willInstallUpdate(const std::string& version);
    void userMadeChoice(UserChoice choice, const std::string& version, bool alreadyDownloaded);
    void cycleAborted(const UpdateFrameworkError& error);
    void cycleFinished(const std::optional<UpdateFrameworkError>& error);

    std::int64_t updateCycleGeneration() const { return generation_; }

private:
    void setStatus(const GlintUpdateStatus& status);
    GlintUpdateStatus statusAfterNoUpdate(const UpdateFrameworkError& error) const;
    void after(Clock::Duration delay, std::function<void()> work);
    void showManualInstallGuidance();

    AppState& appState_;
    Executor& mainExecutor_;
    Clock& clock_;
    GuidancePresenter presentGuidance_;
    std::optional<Clock::MonotonicTime> lastPresentedAt_;
    std::int64_t generation_ = 0;
    WeakPtrFactory<GlintUpdateDelegate> weakFactory_{*this, mainExecutor_};
};

}  // namespace tandrel
