#include "TandrelApp/AppShell/GlintUpdateDelegate.hpp"

#include <algorithm>
#include <array>

namespace tandrel {

using namespace std::chrono_literals;

bool UpdateFailureGuidance::isNoUpdateError(const UpdateFrameworkError& error)
{
    return error.domain == UpdateFrameworkError::frameworkDomain && (error.code == 1001 || error.hasNoUpdateReason);
}

bool UpdateFailureGuidance::shouldShowFallback(const UpdateFrameworkError& error)
{
    static constexpr std::array<std::int64_t, 10> installationFailures{4000, 4001, 4002, 4003, 4004,
                                                                      4005, 4009, 4010, 4012, 4013};
    return error.domain == UpdateFrameworkError::frameworkDomain &&
           std::find(installationFailures.begin(), installationFailures.end(), error.code) != installationFailures.end();
}

GlintUpdateDelegate::GlintUpdateDelegate(AppState& appState, Executor& mainExecutor, Clock& clock,
                                         GuidancePresenter presentGuidance)
    : appState_(appState),
      mainExecutor_(mainExecutor),
      clock_(clock),
      presentGuidance_(std::move(presentGuidance))
{
}

GlintUpdateDelegate::~GlintUpdateDelegate() { weakFactory_.invalidateWeakPtrs(); }

void GlintUpdateDelegate::after(Clock::Duration delay, std::function<void()> work)
{
    const WeakPtr<GlintUpdateDelegate> weak = weakFactory_.weakPtr();
    // The timer may outlive the delegate: it reaches only the executor, which outlives both.
    Executor* executor = &mainExecutor_;
    clock_.scheduleAfter(delay, [executor, weak, work = std::move(work)]() mutable {
        executor->post([weak, work = std::move(work)] {
            if (weak.get() != nullptr) {
                work();
            }
        });
    });
}

void GlintUpdateDelegate::setStatus(const GlintUpdateStatus& status)
{
    ++generation_;
    appState_.setGlintUpdateStatus(status);
}

GlintUpdateStatus GlintUpdateDelegate::statusAfterNoUpdate(const UpdateFrameworkError& error) const
{
    return UpdateFailureGuidance::isNoUpdateError(error) ? GlintUpdateStatus::upToDate()
                                                         : GlintUpdateStatus::failed(error.localizedDescription);
}

void GlintUpdateDelegate::checkMayBePerformed()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    const std::int64_t generation = ++generation_;
    GlintUpdateStatus remembered = appState_.glintUpdateStatus();
    if (remembered.kind() == GlintUpdateStatus::Kind::busy || remembered.kind() == GlintUpdateStatus::Kind::checking) {
        remembered = GlintUpdateStatus::idle();
    }
    appState_.setGlintUpdateStatus(GlintUpdateStatus::checking());
    // A check the backend never reports on stops showing as running; any report in between wins.
    after(30s, [this, generation, remembered] {
        if (generation_ != generation || appState_.glintUpdateStatus().kind() != GlintUpdateStatus::Kind::checking) {
            return;
        }
        setStatus(remembered);
    });
}

void GlintUpdateDelegate::validUpdateFound(const std::string& version) { setStatus(GlintUpdateStatus::available(version)); }

void GlintUpdateDelegate::noUpdateFound(const UpdateFrameworkError& error) { setStatus(statusAfterNoUpdate(error)); }

void GlintUpdateDelegate::updateDownloaded(const std::string& version)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    setStatus(GlintUpdateStatus::downloaded(version));
}

void GlintUpdateDelegate::willInstallUpdate(const std::string& version)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    setStatus(GlintUpdateStatus::installing(version));
}

void GlintUpdateDelegate::userMadeChoice(UserChoice choice, const std::string& version, bool alreadyDownloaded)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    switch (choice) {
        case UserChoice::skip: setStatus(GlintUpdateStatus::idle()); return;
        case UserChoice::install: setStatus(GlintUpdateStatus::installing(version)); return;
        case UserChoice::dismiss:
            setStatus(alreadyDownloaded ? GlintUpdateStatus::downloaded(version) : GlintUpdateStatus::available(version));
            return;
    }
}

void GlintUpdateDelegate::cycleAborted(const UpdateFrameworkError& error)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    setStatus(statusAfterNoUpdate(error));
    if (!UpdateFailureGuidance::isNoUpdateError(error) && UpdateFailureGuidance::shouldShowFallback(error)) {
        after(400ms, [this] { showManualInstallGuidance(); });
    }
}

void GlintUpdateDelegate::cycleFinished(const std::optional<UpdateFrameworkError>& error)
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    appState_.setGlintLastCheckedAt(Date(clock_.wallNow()));
    if (error) {
        setStatus(statusAfterNoUpdate(*error));
    }
}

void GlintUpdateDelegate::showManualInstallGuidance()
{
    const auto now = clock_.monotonicNow();
    if (lastPresentedAt_ && now - *lastPresentedAt_ < 60s) {
        return;
    }
    lastPresentedAt_ = now;
    if (presentGuidance_) {
        presentGuidance_("Update did not finish",
                         "Please quit Velloro, reopen it from Applications, and try the update once more.\n\n"
                         "If this keeps happening, download the latest DMG and replace Velloro manually. This can "
                         "happen when the local updater cannot finish preparing or replacing the app.");
    }
}

}  // namespace tandrel
