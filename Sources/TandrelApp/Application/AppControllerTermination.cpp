#include <QCoreApplication>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelApp/Calendar/CalendarNotificationService.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"

namespace tandrel {

void AppController::installTermination()
{
    AppTerminationOwner::Host host;
    host.preflight = [this] { return admitsTerminationForVoiceNotes(); };
    host.hasStarted = [this] { return hasStarted_; };
    host.entryServicesStarted = [this] { return statusBar_ != nullptr; };
    host.databaseReads = [this] { return databaseReads_.get(); };
    host.waitForFreshSnapshot = [this] { return waitForFreshAppDatabaseSnapshot(false); };
    host.attemptDatabaseStartup = [this] { attemptDatabaseStartup(); };
    host.closeServices = [this] { dataDidChangeObserver_.reset(); };
    // A calendar never made has nothing running.
    host.sealCalendar = [this] {
        if (calendar_) {
            calendar_->shutdown();
        }
    };
    host.calendarSettled = [this] { return !calendar_ || calendar_->isSettledForApplicationTermination(); };
    host.resumeCalendar = [this] {
        if (calendar_) {
            calendar_->syncMonitor();
        }
    };
    terminationOwner_ = std::make_shared<AppTerminationOwner>(appState_, dictationStore_, std::move(host));
    // The local API is the entry service this build runs; installed services take its place.
    terminationServices_.entryServices = &localAPI();
    terminationOwner_->setServices(terminationServices_);
    const WeakPtr<AppController> weak = weakFactory_.weakPtr();
    termination_ = std::make_shared<ApplicationTerminationCoordinator>(
        mainExecutor_, clock_, terminationOwner_, [weak](bool terminate) {
            AppController* const alive = weak.get();
            if (alive == nullptr) {
                return;
            }
            if (terminate) {
                alive->finishTermination();
            } else {
                Log::app().publicNotice("application_termination_refused");
            }
        });
}

bool AppController::admitsTerminationForVoiceNotes()
{
    // Without a dictation coordinator no voice note exists that quitting could lose.
    if (terminationServices_.dictation == nullptr || terminationServices_.dictation->canTerminateApplicationSafely()) {
        return true;
    }
    Log::app().publicError("termination_blocked_undurable_voice_note_recovery");
    presentVoiceNoteTerminationBlocked();
    return false;
}

void AppController::presentVoiceNoteTerminationBlocked()
{
    static constexpr const char* kTitle = "Finish the current Voice Note before quitting";
    static constexpr const char* kMessage =
        "Stop the current Voice Note, then wait for it to finish saving before trying Quit again. If library recovery "
        "appears, choose Retry; Velloro will not discard the note.";
    if (startupDependencies_.databaseLifecycle.presentVoiceNoteTerminationWarning) {
        startupDependencies_.databaseLifecycle.presentVoiceNoteTerminationWarning(kTitle, kMessage);
    } else {
        // No recorder panel carries the short warning in this build, so the alert explains the
        // refusal even while the recovery window is up.
        presentErrorAlert(kTitle, kMessage);
    }
    if (!appState_.databaseAvailability().isAvailable()) {
        presentDatabaseRecovery();
    }
}

void AppController::quitApp()
{
    if (!admitsTerminationForVoiceNotes()) {
        return;
    }
    switch (termination_->requestTermination()) {
        case ApplicationTerminationReply::terminateNow: finishTermination(); return;
        case ApplicationTerminationReply::terminateLater: return;
        case ApplicationTerminationReply::terminateCancel: Log::app().publicNotice("application_termination_refused"); return;
    }
}

void AppController::finishTermination()
{
    if (willTerminate_) {
        willTerminate_();
    }
    termination_->performLastResortTerminationSeal();
    Log::app().publicNotice("application_terminating");
    finishingTermination_ = true;
    QCoreApplication::quit();
}

}  // namespace tandrel
