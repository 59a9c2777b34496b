// The ways into the main window. Linux asks no permission before the dashboard opens, so only the
// library's availability decides between the main window and the recovery window.
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryDriver.hpp"

namespace tandrel {

void AppController::openHistoryWindow()
{
    if (!appState_.databaseAvailability().isAvailable()) {
        presentDatabaseRecovery();
        return;
    }
    showActiveMeetingDocumentIfNeeded();
    presentHistoryWindow();
}

void AppController::presentHistoryWindow()
{
    if (!appState_.databaseAvailability().isAvailable()) {
        presentDatabaseRecovery();
        return;
    }
    const WeakPtr<AppController> weak = weakFactory_.weakPtr();
    mainExecutor_.post([weak] {
        AppController* const self = weak.get();
        if (self == nullptr) {
            return;
        }
        AppController& controller = *self;
        if (controller.mainWindow_ != nullptr) {
            controller.mainWindow_->show();
        }
        // Showing the window gives interrupted stops their chance, unless the app is quitting.
        MeetingStopRecoveryDriver& recovery = controller.meetingStopRecovery();
        if (recovery.isSealed()) {
            return;
        }
        if (!recovery.pendingPromptJobIDs().empty()) {
            recovery.presentNextPendingMeetingStopDecisionIfPossible();
        } else {
            recovery.resumeMeetingStopJobsAfterOperationalStartup();
        }
    });
}

void AppController::presentHistoryWindow(DashboardTab tab)
{
    if (!appState_.databaseAvailability().isAvailable()) {
        presentDatabaseRecovery();
        return;
    }
    if (tab == DashboardTab::settings) {
        appState_.openSettings();
    } else if (appState_.selectedTab() != tab) {
        appState_.setSelectedTab(tab);
    }
    syncAppState();
    presentHistoryWindow();
}

}  // namespace tandrel
