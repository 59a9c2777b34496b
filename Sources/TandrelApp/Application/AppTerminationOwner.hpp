#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "TandrelApp/AppShell/AppDatabaseSnapshotCoordinator.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationOwning.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationServices.hpp"

namespace tandrel {

class AppDatabaseReadSubsystem;
class AppState;
class DictationStore;

// The running application's side of a quit: seals admission of new work, brings every durable
// owner to rest in phase order and checkpoints the library, then closes what is left; after an
// abandoned quit it reopens every seal and restarts the entry services. It only orchestrates:
// each service settles itself through its participant seam. Main thread only.
class AppTerminationOwner final : public ApplicationTerminationOwning {
public:
    // The controller's part, reached through these calls so that the owner holds no controller.
    struct Host {
        std::function<bool()> preflight;
        std::function<bool()> hasStarted;
        // Whether the entry services (tray item, windows, local API handler) were ever started.
        std::function<bool()> entryServicesStarted;
        std::function<AppDatabaseReadSubsystem*()> databaseReads;
        std::function<Task<std::optional<AppDatabaseSnapshotRefreshOutcome>>()> waitForFreshSnapshot;
        std::function<void()> attemptDatabaseStartup;
        // Observers, panels and windows that end with the process.
        std::function<void()> closeServices;
        // The calendar: stops its monitoring, timers and tasks; then whether all of it is at rest;
        // after an abandoned quit, monitoring again under the settings.
        std::function<void()> sealCalendar;
        std::function<bool()> calendarSettled;
        std::function<void()> resumeCalendar;
    };

    AppTerminationOwner(AppState& state, DictationStore& store, Host host);

    // Services plug in here as they come to exist.
    void setServices(ApplicationTerminationServices services) { services_ = services; }
    // The account sign-ins, which exist from the controller's construction on.
    void setAccounts(AccountTerminationParticipant* accounts) { accounts_ = accounts; }

    bool preflightApplicationTermination() override;
    void sealTerminationAdmission(const UUID& attemptID) override;
    Task<ApplicationTerminationPreparationReceipt> prepareDurableTermination(UUID attemptID) override;
    Task<ApplicationTerminationFinalReceipt> commitTermination(
        UUID attemptID, ApplicationTerminationPreparationReceipt preparation) override;
    Task<void> reopenTerminationAdmission(UUID attemptID) override;
    void performLastResortTerminationSeal() override;

    bool preparationOwnersAreSettled() const;

private:
    void sealServices(bool touchEntryServices, bool withdrawMeetingPrompt);
    void sealCalendar();
    static void completePhase(std::vector<ApplicationTerminationPhase>& phases, ApplicationTerminationPhase phase);

    AppState& state_;
    DictationStore& store_;
    Host host_;
    ApplicationTerminationServices services_;
    AccountTerminationParticipant* accounts_ = nullptr;
};

}  // namespace tandrel
