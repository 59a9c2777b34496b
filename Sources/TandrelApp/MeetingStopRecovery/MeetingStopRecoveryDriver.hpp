#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryEnvironment.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryPrompt.hpp"
#include "TandrelApp/MeetingStopRecovery/StopRecoverySchedulingHooks.hpp"
#include "TandrelCore/MediaLifecycle/ClaimedMeetingStopJob.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopSaveDecision.hpp"

namespace tandrel {

class DictationStore;

// Finishes the stops that a crash, a forced quit or a failed stop left behind: each pass replays
// the manifests into the library, then claims every ready or lapsed job under a 300 s lease
// (renewed every 120 s), transcribes it with the pinned engine, saves its recording when the
// decision keeps it, completes the meeting and cleans up its files. Jobs that need the user's
// save-or-discard answer are queued for one prompt at a time. A quit seals and drains it.
// Main thread only; the file work runs on the background pool.
class MeetingStopRecoveryDriver final : public std::enable_shared_from_this<MeetingStopRecoveryDriver> {
public:
    static constexpr double claimLeaseSeconds = 300;
    static constexpr double heartbeatSeconds = 120;
    static constexpr double wakeUpMarginSeconds = 0.05;
    static constexpr double wakeUpLimitSeconds = 3600;

    struct Dependencies {
        Executor& main;
        DictationStore& library;
        std::weak_ptr<MeetingStopRecoveryEnvironment> environment;
        // Builds the store the stop path builds (support directory, trusted temporary root, hook).
        std::function<MeetingStopMediaDurabilityStore()> makeDurabilityStore;
        // None: a job whose transcription must run again is left claimed and retried later.
        std::shared_ptr<MeetingStopRecoveryTranscribing> transcriber;
        StopRecoverySchedulingHooks hooks;
    };

    explicit MeetingStopRecoveryDriver(Dependencies dependencies);

    // The trusted temporary root of an installation: `temporaryRoot`/tandrel-owned-artifacts-v1/
    // `installationFolder`, standardised.
    static std::filesystem::path trustedTemporaryRoot(const std::filesystem::path& temporaryRoot,
                                                      const std::string& installationFolder);

    // --- Passes and the wake-up ---
    // Starts a pass unless one runs (then asks for another) or the library is unavailable.
    void resumeMeetingStopJobsAfterOperationalStartup();
    void cancelMeetingStopRecoveryLeaseRetry();
    // Stops what would still write while the library is unavailable: the pass, the wake-up and
    // the heartbeat.
    void cancelDeferredDatabaseWritesForOutage();
    // True when the error was a library failure: the library is then unavailable and the pass
    // and the wake-up are cancelled.
    bool handleMeetingStopRecoveryDatabaseFailure(std::exception_ptr error, DatabaseFailureContext context);

    // --- The save decision ---
    void presentNextPendingMeetingStopDecisionIfPossible();
    // A replacement for the application's presentation.
    void setPromptPresenter(std::shared_ptr<MeetingStopRecoveryPromptPresenting> presenter) { presenter_ = std::move(presenter); }
    // The application became active or the main window was shown.
    void applicationDidBecomeActive();

    // --- Quit ---
    void sealMeetingStopRecoveryForApplicationTermination();
    // Seals, cancels every recovery task and waits for each to end.
    Task<void> drainMeetingStopRecoveryForApplicationTermination();
    // After a cancelled quit: drained first by the caller; opens admission and starts a pass.
    void reopenMeetingStopRecoveryAfterApplicationTerminationAbort();
    bool hasSettledOwnersForApplicationTermination() const;

    // --- State, for the application and tests ---
    bool isSealed() const noexcept { return admissionSealed_; }
    bool isPassRunning() const noexcept { return passTask_.has_value(); }
    bool isPassRequested() const noexcept { return passRequested_; }
    std::optional<Date> leaseRetryAt() const noexcept { return leaseRetryAt_; }
    const std::vector<UUID>& pendingPromptJobIDs() const noexcept { return pendingPromptJobIDs_; }
    bool ownsPrompt() const noexcept { return promptOwnership_.has_value(); }
    std::size_t ownedTaskCount() const noexcept { return ownedTasks_.size(); }

private:
    struct PromptOwnership {
        UUID id;
        std::int64_t admissionGeneration = 0;
        MeetingStopRecoveryPrompt prompt;
    };

    static Task<void> passTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID, std::int64_t generation);
    static Task<void> wakeUpTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID, double delay,
                                 std::int64_t retryGeneration, std::int64_t admissionGeneration, Date expiry);
    static Task<void> heartbeatTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID,
                                    MeetingStopJobClaimToken token, std::int64_t generation);
    static Task<void> cleanupOwnerTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID, std::int64_t generation);
    static Task<void> decisionTask(std::weak_ptr<MeetingStopRecoveryDriver> weak, UUID taskID, UUID jobID,
                                   MeetingStopSaveDecision decision, std::int64_t generation);

    Task<void> runMeetingStopRecoveryPass();
    void retireMeetingStopRecoveryPass(const UUID& taskID, std::int64_t generation);
    void replaceMeetingStopRecoveryLeaseRetry(std::optional<Date> expiry);
    void clearActiveMeetingStopRecoveryLeaseRetry(const UUID& taskID);
    Task<void> recoverMeetingStopJob(UUID jobID, std::optional<MeetingStopSaveDecision> explicitDecision);
    Task<void> recoverClaimedMeetingStopJob(ClaimedMeetingStopJob claimed, MeetingStopSaveDecision decision);
    Task<std::string> transcribeRecoveredStopJob(MeetingStopJob job, BackendOption backend, std::string language);
    Task<std::optional<std::string>> recoveredSavedRecordingPath(MeetingStopJob job, MeetingStopSaveDecision decision);
    std::string checkpointTranscript(std::int64_t meetingID);
    void scheduleRecoveredStopJobCleanup();
    void retireMeetingStopRecoveryHeartbeat(const UUID& taskID);
    void startMeetingStopRecoveryDecisionTask(const UUID& jobID, MeetingStopSaveDecision decision,
                                              std::int64_t admissionGeneration);
    void answerPrompt(const UUID& presentationID, std::int64_t generation, const UUID& jobID, int response);
    void resetMeetingStopRecoveryPromptForApplicationTermination();

    bool isDatabaseAvailable() const;
    bool environmentExists() const { return !environment_.expired(); }
    // The current task was cancelled or the library went away.
    bool shouldStop() const;
    void failureRule(std::exception_ptr error);
    void own(const UUID& id, const Task<void>& task);
    void disown(const UUID& id) { ownedTasks_.erase(id); }
    void syncApplicationState();

    Executor& main_;
    DictationStore& library_;
    std::weak_ptr<MeetingStopRecoveryEnvironment> environment_;
    std::function<MeetingStopMediaDurabilityStore()> makeDurabilityStore_;
    std::shared_ptr<MeetingStopRecoveryTranscribing> transcriber_;
    StopRecoverySchedulingHooks hooks_;
    std::shared_ptr<MeetingStopRecoveryPromptPresenting> presenter_;

    std::optional<Task<void>> passTask_;
    std::optional<UUID> passTaskID_;
    std::optional<Task<void>> heartbeatTask_;
    std::optional<UUID> heartbeatTaskID_;
    std::optional<Task<void>> leaseRetryTask_;
    std::optional<UUID> leaseRetryTaskID_;
    std::map<UUID, Task<void>> ownedTasks_;
    std::optional<Date> leaseRetryAt_;
    std::int64_t leaseRetryGeneration_ = 0;
    bool passRequested_ = false;
    bool admissionSealed_ = false;
    std::int64_t admissionGeneration_ = 0;
    std::vector<UUID> pendingPromptJobIDs_;
    std::optional<PromptOwnership> promptOwnership_;
};

}  // namespace tandrel
