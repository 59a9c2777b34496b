#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "CorvKit/CorvClient.hpp"
#include "CorvKit/CorvMeetingProjector.hpp"
#include "CorvKit/CorvSidecarAvailability.hpp"
#include "CorvKit/CorvSidecarSupervisor.hpp"

namespace tandrel {

// The app's side of the knowledge-base server: from the two settings it runs our own server as a
// supervised child or attaches to the named one, keeps a phase text and logs each change of the
// server's availability, and while our own server is available projects every finished meeting
// of the library into it, 300 seconds after the previous sweep ended. The library stays the
// truth; the only value written back is the space id in the settings. Main thread only.
class CorvIntegration {
public:
    struct Inputs {
        bool enabled = false;
        std::string serverAddress;
        // The folder of the library database; our own server keeps its data in "corv" inside it.
        std::filesystem::path supportDirectory;
        // The meetings to project, newest first; the read runs off the main thread.
        std::function<Task<std::vector<CorvProjectableMeeting>>()> loadCompletedMeetings;
        std::function<std::optional<std::string>()> persistedSpaceId;
        std::function<void(const std::string&)> saveSpaceId;
    };

    // What the integration takes from the process.
    struct Environment {
        Executor& main;
        Clock& clock;
        std::map<std::string, std::string> processEnvironment;
        // The server program the app ships, when it ships one.
        std::optional<std::filesystem::path> bundledBinary;
        std::function<std::shared_ptr<CorvMnemonicStoring>()> mnemonicStore;
    };

    static constexpr std::chrono::seconds sweepInterval{300};

    explicit CorvIntegration(Environment environment);
    ~CorvIntegration();
    CorvIntegration(const CorvIntegration&) = delete;
    CorvIntegration& operator=(const CorvIntegration&) = delete;

    // Once per process; returns at once and never fails.
    void start(const Inputs& inputs);
    // Cancels the sweep and the listener, sends our server SIGTERM at once and starts its orderly
    // stop, which nothing waits for. Returns at once.
    void beginShutdown();
    const std::string& phaseDescription() const { return phaseDescription_; }
    // False while the orderly stop that a shutdown started still runs.
    bool isStopSettled() const { return !stopTask_ || stopTask_->isDone(); }

    static void logPhase(const CorvSidecarAvailability& availability);

private:
    void startOwnSidecar(const std::filesystem::path& supportDirectory);
    void startAttached(const std::string& url);
    void receive(const CorvSidecarAvailability& availability);
    void reconcileSweeper(const CorvSidecarAvailability& availability);
    void startSweeping(const std::string& baseURL);
    void stopListening();
    static Task<void> sweepLoop(std::weak_ptr<CorvIntegration*> weak, CorvMeetingProjector projector, Clock& clock);
    static Task<void> sweepOnce(Inputs inputs, CorvMeetingProjector projector);
    static Task<void> checkAttached(std::weak_ptr<CorvIntegration*> weak, std::shared_ptr<const CorvClient> client, std::string url);

    Environment environment_;
    std::optional<Inputs> inputs_;
    std::shared_ptr<CorvSidecarSupervisor> supervisor_;
    std::shared_ptr<const CorvClient> attachClient_;
    std::optional<CorvSidecarSupervisor::ObserverId> listener_;
    // Values posted by a listener that has since been cancelled carry an older generation.
    std::uint64_t listenerGeneration_ = 0;
    std::optional<Task<void>> phaseTask_;
    std::optional<Task<void>> sweepTask_;
    std::optional<Task<void>> stopTask_;
    std::string phaseDescription_ = "off";
    // Tasks and posted work hold the integration through this, weakly.
    std::shared_ptr<CorvIntegration*> self_;
};

}  // namespace tandrel
