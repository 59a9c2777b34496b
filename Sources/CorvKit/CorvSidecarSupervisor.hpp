#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Error.hpp"
#include "Concurrency/Task.hpp"
#include "CorvKit/CorvSidecarAvailability.hpp"
#include "CorvKit/CorvSidecarControlPlane.hpp"
#include "CorvKit/CorvSidecarLaunch.hpp"
#include "CorvKit/CorvSidecarProcess.hpp"

namespace tandrel {

// Where the account's recovery phrase is kept. Both operations may throw.
class CorvMnemonicStoring {
public:
    virtual ~CorvMnemonicStoring() = default;
    // The stored phrase; none when nothing is stored.
    virtual std::optional<std::string> loadMnemonic() = 0;
    // Stores the phrase over any stored one.
    virtual void saveMnemonic(const std::string& mnemonic) = 0;
};

class CorvSidecarSupervisorError : public Error {
public:
    static constexpr const char* kDomain = "CorvSidecarSupervisorError";
    enum class Kind {
        missingMnemonic,     // a new account came without its phrase
        mnemonicUnreadable,  // the stored phrase could not be read: no new account over it
    };
    explicit CorvSidecarSupervisorError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Keeps our own knowledge-base server running as a child: writes its data folder and
// configuration, launches it, waits for its loopback announcement, checks it answers, signs it
// in to the account, and restarts it after 1, 2, 5, 15, then 30 seconds (1 again after a run of
// a minute); failures a restart cannot cure end the loop. Every change is published to the
// observers. A phrase of a new account that cannot be stored is kept and its write retried on
// the same delays; while it is unsaved it is what a relaunch restores. Logs nothing. An actor:
// its state lives on its own queue; emergencyTerminate() is for any thread.
class CorvSidecarSupervisor final : public Actor {
public:
    struct LaunchInputs {
        std::filesystem::path binary;
        std::filesystem::path supportDirectory;
        CorvSidecarConfig config;
    };
    using ControlPlaneFactory = std::function<std::shared_ptr<const CorvSidecarControlPlane>(const std::string& baseURL)>;
    using Observer = std::function<void(const CorvSidecarAvailability&)>;
    using ObserverId = std::uint64_t;

    // A CorvClient of the base URL with a request time-out of 15 seconds.
    static ControlPlaneFactory defaultControlPlane();

    CorvSidecarSupervisor(LaunchInputs inputs, ControlPlaneFactory controlPlane, std::shared_ptr<CorvMnemonicStoring> mnemonicStore,
                          Clock::Duration bootBudget, Clock& clock);

    CorvSidecarAvailability current() const;
    // `observer` receives the current value at once, then every change, once each and in order,
    // on whatever thread publishes (keep it short: post onward). Any thread.
    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);

    // Starts the run loop unless one is held (also one that has ended, until stop()).
    Task<void> start();
    // Asks a running server to shut down, terminates it (SIGKILL to its group 15 s later), ends
    // the run loop and publishes down.
    Task<void> stop();
    // SIGTERM to the current child, if it runs; returns at once. Any thread.
    void emergencyTerminate();

private:
    Task<void> runLoop();
    Task<void> ensureAuthorized(std::shared_ptr<const CorvSidecarControlPlane> controlPlane);
    Task<int> backOff(int previousAttempt, Clock::Duration uptime);
    Task<void> sleepUnlessCancelled(Clock::Duration delay);
    Task<void> retryMnemonicSave();
    void set(const CorvSidecarAvailability& availability);

    LaunchInputs inputs_;
    ControlPlaneFactory makeControlPlane_;
    std::shared_ptr<CorvMnemonicStoring> mnemonicStore_;
    Clock::Duration bootBudget_;
    Clock& clock_;
    mutable std::mutex observersMutex_;
    CorvSidecarAvailability availability_ = CorvSidecarAvailability::down();
    std::map<ObserverId, Observer> observers_;
    ObserverId nextObserver_ = 1;
    std::optional<Task<void>> runTask_;
    std::shared_ptr<CorvSidecarProcess> process_;
    bool stopping_ = false;
    // A new account's phrase that the store refused, until a retry stores it.
    std::optional<std::string> unsavedMnemonic_;
    std::optional<Task<void>> mnemonicRetry_;
    std::mutex signalerMutex_;
    std::shared_ptr<CorvSidecarProcess> signalerChild_;
};

}  // namespace tandrel
