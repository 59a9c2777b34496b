#include "CorvKit/CorvSidecarSupervisor.hpp"

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "CorvKit/CorvClient.hpp"
#include "CorvKit/CorvErrors.hpp"

namespace tandrel {

namespace {

std::string supervisorErrorDescription(CorvSidecarSupervisorError::Kind kind) {
    switch (kind) {
    case CorvSidecarSupervisorError::Kind::missingMnemonic:
        return "The knowledge-base server created an account without its recovery phrase.";
    case CorvSidecarSupervisorError::Kind::mnemonicUnreadable:
        return "The knowledge-base account's recovery phrase could not be read from the keyring.";
    }
    return {};
}

// How a failure of the server's health or authorisation ends the launch.
enum class SidecarCheckOutcome { dataDirInUse, launchFailed, retry };

SidecarCheckOutcome classifySidecarCheckFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CorvServerError& error) {
        return error.code == CorvErrorCode::authAccountInUse ? SidecarCheckOutcome::dataDirInUse : SidecarCheckOutcome::retry;
    } catch (const CorvSidecarSupervisorError&) {
        return SidecarCheckOutcome::launchFailed;
    } catch (...) {
        return SidecarCheckOutcome::retry;
    }
}

}  // namespace

CorvSidecarSupervisorError::CorvSidecarSupervisorError(Kind kind)
    : Error(kDomain, static_cast<std::int64_t>(kind), supervisorErrorDescription(kind)), kind_(kind) {}

CorvSidecarSupervisor::ControlPlaneFactory CorvSidecarSupervisor::defaultControlPlane() {
    return [](const std::string& baseURL) -> std::shared_ptr<const CorvSidecarControlPlane> {
        return std::make_shared<CorvClient>(CorvClientConfiguration(baseURL, std::chrono::seconds(15)));
    };
}

CorvSidecarSupervisor::CorvSidecarSupervisor(LaunchInputs inputs, ControlPlaneFactory controlPlane,
                                             std::shared_ptr<CorvMnemonicStoring> mnemonicStore, Clock::Duration bootBudget, Clock& clock)
    : Actor("corv-sidecar-supervisor"),
      inputs_(std::move(inputs)),
      makeControlPlane_(std::move(controlPlane)),
      mnemonicStore_(std::move(mnemonicStore)),
      bootBudget_(bootBudget),
      clock_(clock) {}

CorvSidecarAvailability CorvSidecarSupervisor::current() const {
    std::lock_guard guard(observersMutex_);
    return availability_;
}

CorvSidecarSupervisor::ObserverId CorvSidecarSupervisor::addObserver(Observer observer) {
    // Delivered under the lock, so that a new observer's first value and the changes after it
    // arrive in order.
    std::lock_guard guard(observersMutex_);
    const ObserverId id = nextObserver_++;
    observer(availability_);
    observers_.emplace(id, std::move(observer));
    return id;
}

void CorvSidecarSupervisor::removeObserver(ObserverId id) {
    std::lock_guard guard(observersMutex_);
    observers_.erase(id);
}

void CorvSidecarSupervisor::set(const CorvSidecarAvailability& availability) {
    std::lock_guard guard(observersMutex_);
    if (availability == availability_) {
        return;
    }
    availability_ = availability;
    for (const auto& [id, observer] : observers_) {
        observer(availability_);
    }
}

Task<void> CorvSidecarSupervisor::start() {
    if (runTask_) {
        co_return;
    }
    stopping_ = false;
    runTask_ = runLoop();
    runTask_->start(executor());
}

void CorvSidecarSupervisor::emergencyTerminate() {
    std::shared_ptr<CorvSidecarProcess> child;
    {
        std::lock_guard guard(signalerMutex_);
        child = signalerChild_;
    }
    // Through the child's pidfd: an ended child is not signalled, and no other process can be.
    if (child) {
        child->terminate();
    }
}

Task<void> CorvSidecarSupervisor::stop() {
    stopping_ = true;
    if (const auto baseURL = current().baseURL()) {
        try {
            co_await makeControlPlane_(*baseURL)->shutdown();
        } catch (...) {
            // Termination follows whatever the server answered.
        }
    }
    if (auto process = process_) {
        co_await process->terminateWithEscalation(CorvBootHandshake::shutdownBudget);
    }
    if (auto run = runTask_) {
        run->cancel();
        try {
            co_await *run;
        } catch (...) {
        }
    }
    runTask_.reset();
    process_.reset();
    set(CorvSidecarAvailability::down());
}

Task<void> CorvSidecarSupervisor::sleepUnlessCancelled(Clock::Duration delay) {
    try {
        co_await sleep(clock_, delay);
    } catch (const CancellationError&) {
        // A stop cut the wait short; the caller looks at `stopping_`.
    }
}

Task<int> CorvSidecarSupervisor::backOff(int previousAttempt, Clock::Duration uptime) {
    const int attempt = CorvSidecarRestartBackoff::nextAttempt(uptime, previousAttempt);
    co_await sleepUnlessCancelled(CorvSidecarRestartBackoff::delay(attempt));
    co_return attempt;
}

Task<void> CorvSidecarSupervisor::runLoop() {
    using Reason = CorvSidecarUnavailableReason;
    int attempt = -1;
    for (;;) {
        if (stopping_) {
            set(CorvSidecarAvailability::down());
            co_return;
        }
        set(CorvSidecarAvailability::starting());
        std::shared_ptr<CorvSidecarProcess> process;
        try {
            const CorvSidecarLaunchPlan plan = CorvSidecarPlanner::preparePlan(inputs_.binary, inputs_.supportDirectory, inputs_.config);
            process = CorvSidecarProcess::make(plan, {}, clock_);
        } catch (...) {
            set(CorvSidecarAvailability::unavailable(Reason::launchFailed));
            co_return;
        }
        process_ = process;
        {
            std::lock_guard guard(signalerMutex_);
            signalerChild_ = process;
        }
        try {
            process->start();
        } catch (...) {
            set(CorvSidecarAvailability::unavailable(Reason::launchFailed));
            co_return;
        }

        std::optional<std::string> address;
        std::optional<Reason> bootFailure;
        try {
            address = co_await process->waitForListeningAddress(bootBudget_);
        } catch (const CorvSidecarProcessError& error) {
            bootFailure = error.kind() == CorvSidecarProcessError::Kind::bootTimeout ? Reason::bootTimeout : Reason::exitedDuringBoot;
        } catch (...) {
            bootFailure = Reason::exitedDuringBoot;
        }
        if (bootFailure) {
            co_await process->terminateWithEscalation(CorvBootHandshake::shutdownBudget);
            if (stopping_) {
                set(CorvSidecarAvailability::down());
                co_return;
            }
            set(CorvSidecarAvailability::unavailable(*bootFailure));
            attempt = co_await backOff(attempt, Clock::Duration::zero());
            continue;
        }

        // The phrase goes to this address: only a loopback one announced by our own child.
        const std::optional<std::string> baseURL = CorvBootHandshake::baseURL(*address);
        if (!baseURL) {
            co_await process->terminateWithEscalation(CorvBootHandshake::shutdownBudget);
            set(CorvSidecarAvailability::unavailable(Reason::launchFailed));
            co_return;
        }

        std::exception_ptr checkFailure;
        try {
            const auto controlPlane = makeControlPlane_(*baseURL);
            co_await controlPlane->health();
            co_await ensureAuthorized(controlPlane);
        } catch (...) {
            checkFailure = std::current_exception();
        }
        if (checkFailure) {
            co_await process->terminateWithEscalation(CorvBootHandshake::shutdownBudget);
            switch (classifySidecarCheckFailure(checkFailure)) {
            case SidecarCheckOutcome::dataDirInUse:
                set(CorvSidecarAvailability::unavailable(Reason::dataDirInUse));
                co_return;
            case SidecarCheckOutcome::launchFailed:
                set(CorvSidecarAvailability::unavailable(Reason::launchFailed));
                co_return;
            case SidecarCheckOutcome::retry:
                break;
            }
            if (stopping_) {
                set(CorvSidecarAvailability::down());
                co_return;
            }
            set(CorvSidecarAvailability::unavailable(Reason::crashed));
            attempt = co_await backOff(attempt, Clock::Duration::zero());
            continue;
        }

        if (stopping_) {
            set(CorvSidecarAvailability::down());
            co_return;
        }
        set(CorvSidecarAvailability::available(*baseURL));
        co_await process->waitForExit();
        if (stopping_) {
            set(CorvSidecarAvailability::down());
            co_return;
        }
        set(CorvSidecarAvailability::unavailable(Reason::crashed));
        attempt = co_await backOff(attempt, process->uptime().value_or(Clock::Duration::zero()));
    }
}

Task<void> CorvSidecarSupervisor::ensureAuthorized(std::shared_ptr<const CorvSidecarControlPlane> controlPlane) {
    const CorvAuthStatus status = co_await controlPlane->authStatus();
    if (status.authorized) {
        co_return;
    }
    std::optional<std::string> mnemonic = unsavedMnemonic_;
    if (!mnemonic) {
        // A phrase that cannot be read may still be the account's only copy: never generate over it.
        try {
            mnemonic = mnemonicStore_->loadMnemonic();
        } catch (...) {
            throw CorvSidecarSupervisorError(CorvSidecarSupervisorError::Kind::mnemonicUnreadable);
        }
    }
    if (mnemonic && !mnemonic->empty()) {
        co_await controlPlane->authorize(CorvAuthRequest::restore(*mnemonic, 0));
        co_return;
    }
    const CorvAuthResult created = co_await controlPlane->authorize(CorvAuthRequest::generate());
    if (!created.mnemonic || created.mnemonic->empty()) {
        throw CorvSidecarSupervisorError(CorvSidecarSupervisorError::Kind::missingMnemonic);
    }
    try {
        mnemonicStore_->saveMnemonic(*created.mnemonic);
    } catch (...) {
        // The account's only recovery phrase: kept until the store takes it.
        unsavedMnemonic_ = *created.mnemonic;
        if (!mnemonicRetry_) {
            mnemonicRetry_ = retryMnemonicSave();
            mnemonicRetry_->start(executor());
        }
    }
}

Task<void> CorvSidecarSupervisor::retryMnemonicSave() {
    for (int attempt = 0; unsavedMnemonic_; ++attempt) {
        co_await sleep(clock_, CorvSidecarRestartBackoff::delay(attempt));
        try {
            mnemonicStore_->saveMnemonic(*unsavedMnemonic_);
            unsavedMnemonic_.reset();
        } catch (...) {
            // Tried again after the next delay.
        }
    }
    mnemonicRetry_.reset();
}

}  // namespace tandrel
