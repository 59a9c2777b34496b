#include <QCoreApplication>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/StatusBarController.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"

namespace tandrel {

void AppController::installTermination()
{
    AppTerminationOwner::Host host;
    host.hasStarted = [this] { return hasStarted_; };
    host.entryServicesStarted = [this] { return statusBar_ != nullptr; };
    host.databaseReads = [this] { return databaseReads_.get(); };
    host.waitForFreshSnapshot = [this] { return waitForFreshAppDatabaseSnapshot(false); };
    host.attemptDatabaseStartup = [this] { attemptDatabaseStartup(); };
    host.closeServices = [this] { dataDidChangeObserver_.reset(); };
    terminationOwner_ = std::make_shared<AppTerminationOwner>(appState_, dictationStore_, std::move(host));
    const std::weak_ptr<AppController*> weak = self_;
    termination_ = std::make_shared<ApplicationTerminationCoordinator>(
        mainExecutor_, clock_, terminationOwner_, [weak](bool terminate) {
            const auto alive = weak.lock();
            if (!alive || !*alive) {
                return;
            }
            if (terminate) {
                (*alive)->finishTermination();
            } else {
                Log::app().publicNotice("application_termination_refused");
            }
        });
}

void AppController::quitApp()
{
    switch (termination_->requestTermination()) {
        case ApplicationTerminationReply::terminateNow: finishTermination(); return;
        case ApplicationTerminationReply::terminateLater: return;
        case ApplicationTerminationReply::terminateCancel: Log::app().publicNotice("application_termination_refused"); return;
    }
}

void AppController::finishTermination()
{
    termination_->performLastResortTerminationSeal();
    Log::app().publicNotice("application_terminating");
    QCoreApplication::quit();
}

}  // namespace tandrel
