// Stop-job recovery in the application: reconciliation at start-up, the recovery passes once
// the services run, and its part in quitting.
#include <QGuiApplication>

#include <nlohmann/json.hpp>

#include "Concurrency/BackgroundPool.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/MeetingStopRecoveryPromptPresenter.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopLeases.hpp"
#include "TandrelApp/MeetingStopRecovery/CoordinatorRecoveryTranscriber.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryDriver.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactIdentity.hpp"
#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

class ControllerRecoveryEnvironment final : public MeetingStopRecoveryEnvironment {
public:
    explicit ControllerRecoveryEnvironment(AppController& controller) : controller_(controller) {}
    bool isDatabaseAvailable() const override { return controller_.appState().databaseAvailability().isAvailable(); }
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) override
    {
        controller_.transitionDatabaseUnavailable(reason);
    }
    void syncAppState() override { controller_.syncAppState(); }

private:
    AppController& controller_;
};

// Until the recording coordinator takes part in quitting, stop-job recovery does so on its own.
class StopRecoveryTerminationParticipant final : public MeetingTerminationParticipant {
public:
    StopRecoveryTerminationParticipant(MeetingStopRecoveryDriver& driver, AppController& controller)
        : driver_(driver), controller_(controller)
    {
    }
    void sealForApplicationTermination() override { driver_.sealMeetingStopRecoveryForApplicationTermination(); }
    Task<void> settleCaptureForApplicationTermination() override { co_return; }
    Task<void> settleImportsForApplicationTermination() override
    {
        co_await controller_.settleProductionMeetingLibraryImportsForApplicationTermination();
    }
    Task<void> drainMeetingStopRecoveryForApplicationTermination() override
    {
        co_await driver_.drainMeetingStopRecoveryForApplicationTermination();
    }
    Task<void> checkpointCachedEditsForApplicationTermination() override { co_return; }
    bool hasSettledOwnersForApplicationTermination() const override
    {
        return driver_.hasSettledOwnersForApplicationTermination();
    }
    Task<void> settleImportsAfterApplicationTerminationAbort() override { co_return; }
    // Its recovery prompts are not save questions of the registry.
    void reopenSavePromptsAfterApplicationTerminationAbort() override {}
    void reopenMeetingStopRecoveryAfterApplicationTerminationAbort() override
    {
        driver_.reopenMeetingStopRecoveryAfterApplicationTerminationAbort();
    }

private:
    MeetingStopRecoveryDriver& driver_;
    AppController& controller_;
};

Task<void> onBackgroundPool(std::function<void()> work)
{
    co_await BackgroundPool::shared().schedule();
    work();
}

}  // namespace

MeetingStopMediaDurabilityStore AppController::makeMeetingStopMediaDurabilityStore() const
{
    return MeetingStopMediaDurabilityStore(
        MeetingStopMediaDurabilityStore::standardized(supportDirectory()),
        MeetingStopRecoveryDriver::trustedTemporaryRoot(UserTemporaryDirectory::url(),
                                                        TemporaryArtifactIdentity::application(identity_).folderName()));
}

void AppController::installMeetingStopRecovery()
{
    meetingStopRecoveryEnvironment_ = std::make_shared<ControllerRecoveryEnvironment>(*this);
    // The folders are fixed for the process: the builder holds no controller.
    const MeetingStopMediaDurabilityStore store = makeMeetingStopMediaDurabilityStore();
    // A stop whose pinned engine must transcribe it again runs on the coordinator meetings use.
    const auto transcriber = std::make_shared<CoordinatorRecoveryTranscriber>(
        [weak = weakFactory_.weakPtr()]() -> std::shared_ptr<TranscriptionCoordinator> {
            AppController* const self = weak.get();
            return self != nullptr ? self->transcriptionCoordinator() : nullptr;
        });
    meetingStopRecovery_ = std::make_shared<MeetingStopRecoveryDriver>(MeetingStopRecoveryDriver::Dependencies{
        mainExecutor_, dictationStore_, meetingStopRecoveryEnvironment_, [store] { return store; }, transcriber,
        StopRecoverySchedulingHooks::standard(clock_)});
    meetingStopRecoveryPrompts_ = std::make_shared<MeetingStopRecoveryPromptPresenter>(alerts_);
    meetingStopRecovery_->setPromptPresenter(meetingStopRecoveryPrompts_);
    meetingStopRecoveryTermination_ = std::make_unique<StopRecoveryTerminationParticipant>(*meetingStopRecovery_, *this);
    setTerminationServices(terminationServices_);
    // Becoming active shows a waiting prompt or looks for stops again.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const std::weak_ptr<MeetingStopRecoveryDriver> weak = meetingStopRecovery_;
        QObject::connect(application, &QGuiApplication::applicationStateChanged, application, [weak](Qt::ApplicationState state) {
            const auto driver = weak.lock();
            if (driver && state == Qt::ApplicationActive) {
                driver->applicationDidBecomeActive();
            }
        });
    }
}

Task<void> AppController::reconcileMeetingStopManifestsBeforeStaleRecovery()
{
    const MeetingStopMediaDurabilityStore store = makeMeetingStopMediaDurabilityStore();
    DictationStore* library = &dictationStore_;
    auto result = std::make_shared<std::set<std::int64_t>>();
    std::function<void()> reconcile = [store, library, result] {
        const MeetingStopRecoveryLease lease = MeetingStopRecoveryLease::acquire(store.supportDirectory);
        *result = store.reconcileManifestsIntoDatabaseAssumingRecoveryLeaseHeld(*library);
        try {
            store.removeLeftoversOfEndedJobsAssumingRecoveryLeaseHeld();
        } catch (const std::exception&) {
            Log::app().publicError("meeting_recovery_leftovers_not_removed");
        }
    };
    std::exception_ptr failure;
    try {
        Task<void> work = onBackgroundPool(std::move(reconcile));
        co_await work;
    } catch (const MeetingStopMediaDurabilityError&) {
        failure = std::current_exception();
    } catch (const nlohmann::json::exception&) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing is known of the stops on disk: the meetings stay as they are.
        Log::app().publicError("meeting_stop_manifest_recovery_quarantined");
        manifestOnlyStopMeetingIDs_.clear();
        meetingStopManifestProtectionAmbiguous_ = true;
        co_return;
    }
    manifestOnlyStopMeetingIDs_ = *result;
    meetingStopManifestProtectionAmbiguous_ = false;
}

}  // namespace tandrel
