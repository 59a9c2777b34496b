#include "TandrelApp/KnowledgeBase/CorvIntegration.hpp"

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "CorvKit/CorvErrors.hpp"
#include "CorvKit/CorvSidecarLaunch.hpp"
#include "CorvKit/CorvSidecarMode.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr const char* kCorvNoBinaryPhase = "unavailable (no bundled binary; set TANDREL_CORV_BINARY for dev)";

std::string corvPhaseText(const CorvSidecarAvailability& availability) {
    struct Text {
        std::string operator()(const CorvSidecarAvailability::Available& available) const { return "serving at " + available.baseURL; }
        std::string operator()(const CorvSidecarAvailability::Down&) const { return "stopped"; }
        std::string operator()(const CorvSidecarAvailability::Starting&) const { return "starting"; }
        std::string operator()(const CorvSidecarAvailability::Unavailable& unavailable) const {
            switch (unavailable.reason) {
                case CorvSidecarUnavailableReason::launchFailed: return "unavailable (could not launch)";
                case CorvSidecarUnavailableReason::exitedDuringBoot: return "unavailable (exited during startup)";
                case CorvSidecarUnavailableReason::bootTimeout: return "unavailable (startup timed out)";
                case CorvSidecarUnavailableReason::dataDirInUse: return "unavailable (another process owns the account)";
                case CorvSidecarUnavailableReason::crashed: return "restarting after a crash";
                case CorvSidecarUnavailableReason::downgradeRefused: return "unavailable (app is older than its data)";
            }
            return "unavailable";
        }
    };
    return std::visit(Text{}, availability.value());
}

}  // namespace

CorvIntegration::CorvIntegration(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<CorvIntegration*>(this)) {}

CorvIntegration::~CorvIntegration() {
    *self_ = nullptr;
    stopListening();
    if (sweepTask_) {
        sweepTask_->cancel();
    }
}

void CorvIntegration::start(const Inputs& inputs) {
    if (!inputs.enabled) {
        phaseDescription_ = "off (corv_sync_enabled is false)";
        Log::app().publicNotice("corv_integration_disabled");
        return;
    }
    if (supervisor_ || attachClient_) {
        return;
    }
    inputs_ = inputs;
    const auto mode = CorvSidecarModePolicy::mode(inputs.serverAddress);
    if (!mode) {
        phaseDescription_ = "invalid server address";
        Log::app().publicError("corv_integration_invalid_address");
        return;
    }
    if (const auto* attach = std::get_if<CorvSidecarMode::Attach>(&mode->value)) {
        Log::app().publicNotice("corv_integration_attach_mode");
        startAttached(attach->url);
    } else {
        Log::app().publicNotice("corv_integration_own_sidecar_mode");
        startOwnSidecar(inputs.supportDirectory);
    }
}

void CorvIntegration::startOwnSidecar(const std::filesystem::path& supportDirectory) {
    const auto binary = CorvSidecarBinaryLocator::resolve(environment_.processEnvironment, environment_.bundledBinary);
    if (!binary) {
        phaseDescription_ = kCorvNoBinaryPhase;
        Log::app().publicError("corv_integration_no_binary");
        return;
    }
    CorvSidecarSupervisor::LaunchInputs launch{
        .binary = *binary,
        .supportDirectory = supportDirectory,
        .config = CorvSidecarConfig{.listenAddr = "127.0.0.1:0", .webUIEnabled = false, .p2pEnabled = false, .indexEnabled = true,
                                    .indexEmbedder = "none"}};
    supervisor_ = std::make_shared<CorvSidecarSupervisor>(std::move(launch), CorvSidecarSupervisor::defaultControlPlane(),
                                                          environment_.mnemonicStore(), CorvBootHandshake::listeningBudget,
                                                          environment_.clock);
    // The supervisor publishes on its own queue; every value is shown and logged on the main thread.
    const std::uint64_t generation = ++listenerGeneration_;
    listener_ = supervisor_->addObserver(
        [weak = std::weak_ptr<CorvIntegration*>(self_), &main = environment_.main, generation](const CorvSidecarAvailability& value) {
            main.post([weak, generation, value] {
                const auto self = weak.lock();
                if (self && *self && (*self)->listenerGeneration_ == generation && (*self)->listener_) {
                    (*self)->receive(value);
                }
            });
        });
    supervisor_->start().start(environment_.main);
}

void CorvIntegration::receive(const CorvSidecarAvailability& availability) {
    phaseDescription_ = corvPhaseText(availability);
    logPhase(availability);
    reconcileSweeper(availability);
}

void CorvIntegration::logPhase(const CorvSidecarAvailability& availability) {
    struct Event {
        void operator()(const CorvSidecarAvailability::Available&) const { Log::app().publicNotice("corv_sidecar_serving"); }
        void operator()(const CorvSidecarAvailability::Down&) const { Log::app().publicNotice("corv_sidecar_down"); }
        void operator()(const CorvSidecarAvailability::Starting&) const { Log::app().publicNotice("corv_sidecar_starting"); }
        void operator()(const CorvSidecarAvailability::Unavailable& unavailable) const {
            switch (unavailable.reason) {
                case CorvSidecarUnavailableReason::launchFailed: Log::app().publicError("corv_sidecar_launch_failed"); return;
                case CorvSidecarUnavailableReason::exitedDuringBoot: Log::app().publicError("corv_sidecar_exited_during_boot"); return;
                case CorvSidecarUnavailableReason::bootTimeout: Log::app().publicError("corv_sidecar_boot_timeout"); return;
                case CorvSidecarUnavailableReason::dataDirInUse: Log::app().publicError("corv_sidecar_data_dir_in_use"); return;
                case CorvSidecarUnavailableReason::crashed: Log::app().publicError("corv_sidecar_crashed"); return;
                case CorvSidecarUnavailableReason::downgradeRefused: Log::app().publicError("corv_sidecar_downgrade_refused"); return;
            }
        }
    };
    std::visit(Event{}, availability.value());
}

void CorvIntegration::reconcileSweeper(const CorvSidecarAvailability& availability) {
    if (const auto baseURL = availability.baseURL()) {
        if (!sweepTask_) {
            startSweeping(*baseURL);
        }
        return;
    }
    if (sweepTask_) {
        sweepTask_->cancel();
        sweepTask_.reset();
    }
}

void CorvIntegration::startSweeping(const std::string& baseURL) {
    CorvMeetingProjector projector(std::make_shared<CorvClient>(CorvClientConfiguration(baseURL, std::chrono::seconds(15))));
    sweepTask_ = sweepLoop(self_, std::move(projector), environment_.clock);
    sweepTask_->start(environment_.main);
}

Task<void> CorvIntegration::sweepLoop(std::weak_ptr<CorvIntegration*> weak, CorvMeetingProjector projector, Clock& clock) {
    while (!isCancelled()) {
        std::optional<Inputs> inputs;
        if (const auto self = weak.lock(); self && *self) {
            inputs = (*self)->inputs_;
        }
        if (inputs) {
            co_await sweepOnce(std::move(*inputs), projector);
        }
        try {
            co_await sleep(clock, sweepInterval);
        } catch (const CancellationError&) {
            // An interrupted sleep ends the loop at its next check.
        }
    }
}

Task<void> CorvIntegration::sweepOnce(Inputs inputs, CorvMeetingProjector projector) {
    Log::app().publicNotice("corv_projection_sweep_begin");
    const std::optional<std::string> persisted = inputs.persistedSpaceId();
    CorvMeetingProjectionTarget target;
    try {
        target = co_await projector.bootstrap(persisted, "Velloro");
    } catch (const std::exception&) {
        Log::app().publicError("corv_projection_bootstrap_failed");
        co_return;
    }
    if (inputs.persistedSpaceId() != target.spaceId) {
        inputs.saveSpaceId(target.spaceId);
    }
    const std::vector<CorvProjectableMeeting> meetings = co_await inputs.loadCompletedMeetings();
    std::int64_t failures = 0;
    for (const CorvProjectableMeeting& meeting : meetings) {
        if (isCancelled()) {
            co_return;
        }
        try {
            co_await projector.project(meeting, target);
        } catch (const CorvServerError& error) {
            if (failures == 0) {
                Log::app().publicError("corv_projection_meeting_server_rejected", {LogPublicField::statusCode(error.status)});
            }
            ++failures;
        } catch (const std::exception&) {
            if (failures == 0) {
                Log::app().publicError("corv_projection_meeting_transport_failed");
            }
            ++failures;
        }
    }
    if (failures > 0) {
        Log::app().publicError("corv_projection_meetings_failed", {LogPublicField::count("failures", failures)});
    }
    Log::app().publicNotice("corv_projection_sweep_done");
}

void CorvIntegration::startAttached(const std::string& url) {
    attachClient_ = std::make_shared<CorvClient>(CorvClientConfiguration(url, std::chrono::seconds(15)));
    phaseDescription_ = "attaching to " + url;
    phaseTask_ = checkAttached(self_, attachClient_, url);
    phaseTask_->start(environment_.main);
}

Task<void> CorvIntegration::checkAttached(std::weak_ptr<CorvIntegration*> weak, std::shared_ptr<const CorvClient> client, std::string url) {
    bool reachable = false;
    try {
        co_await client->health();
        reachable = true;
    } catch (const std::exception&) {
        reachable = false;
    }
    const auto self = weak.lock();
    if (!self || !*self || isCancelled()) {
        co_return;
    }
    // The phase is nowhere else to be seen, so its outcome is logged as well.
    if (reachable) {
        (*self)->phaseDescription_ = "attached to " + url;
        Log::app().publicNotice("corv_integration_attached");
    } else {
        (*self)->phaseDescription_ = "attach failed (server not reachable)";
        Log::app().publicError("corv_integration_attach_failed");
    }
}

void CorvIntegration::stopListening() {
    if (listener_ && supervisor_) {
        supervisor_->removeObserver(*listener_);
    }
    listener_.reset();
    ++listenerGeneration_;
}

void CorvIntegration::beginShutdown() {
    if (sweepTask_) {
        sweepTask_->cancel();
        sweepTask_.reset();
    }
    if (phaseTask_) {
        phaseTask_->cancel();
        phaseTask_.reset();
    }
    stopListening();
    attachClient_.reset();
    phaseDescription_ = "off";
    if (!supervisor_) {
        return;
    }
    const std::shared_ptr<CorvSidecarSupervisor> supervisor = std::move(supervisor_);
    supervisor->emergencyTerminate();
    // Nothing waits for the orderly stop; the task keeps the supervisor until it ends.
    stopTask_ = [](std::shared_ptr<CorvSidecarSupervisor> held) -> Task<void> { co_await held->stop(); }(supervisor);
    stopTask_->start(environment_.main);
}

}  // namespace tandrel
