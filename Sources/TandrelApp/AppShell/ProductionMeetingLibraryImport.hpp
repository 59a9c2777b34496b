#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/AppDatabaseSnapshotCoordinator.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"

namespace tandrel {

// What asks for an import of the production meeting library.
enum class ProductionMeetingLibraryImportTrigger { startup, developmentMeetingCompleted, applicationBecameActive };

struct ProductionMeetingLibraryImportAttemptResult {
    bool changedDestination = false;
    bool needsRetry = false;
    bool operator==(const ProductionMeetingLibraryImportAttemptResult&) const = default;
};

using ProductionMeetingLibraryImportOperation = std::function<Task<ProductionMeetingLibraryImportAttemptResult>()>;

struct ProductionMeetingLibraryImportRequest {
    ProductionMeetingLibraryImportOperation operation;
    int retryIndex = 0;
    std::optional<Clock::Duration> delay;
};

// The two libraries an import joins. Linux builds carry no bundle identity to tell them apart, so
// both names are fixed here: the production library is the release build's support folder, and
// development builds write to their own.
struct ProductionMeetingLibraryImportFolders {
    static constexpr std::string_view productionSupportDirectoryName = "Velloro";
    static constexpr std::string_view developmentSupportDirectoryName = "Velloro Dev";

    std::filesystem::path source;
    std::filesystem::path destination;

    // The production library's folder as the source and the folder of `destinationDatabaseFile`
    // as the destination; nothing when both are one folder (a release build runs on the library
    // it would import from, and importing it into itself would copy every meeting again).
    static std::optional<ProductionMeetingLibraryImportFolders> resolve(const std::filesystem::path& productionSupportDirectory,
                                                                        const std::filesystem::path& destinationDatabaseFile);
};

struct ProductionLibraryImportSchedulingHooks {
    Clock::Duration debounceDelay = std::chrono::milliseconds(400);
    std::vector<Clock::Duration> retryDelays = {std::chrono::seconds(1), std::chrono::seconds(5), std::chrono::seconds(20)};
};

// What the scheduler asks of the application. Main thread only.
struct ProductionMeetingLibraryImportSchedulerHost {
    std::function<bool()> isLibraryAvailable;
    // Quitting has begun: nothing new starts.
    std::function<bool()> isTerminationAdmissionSealed;
    std::function<void(DatabaseUnavailableReasonCode)> transitionDatabaseUnavailable;
    // Waits, respecting cancellation, for a library snapshot that shows what an import added.
    std::function<Task<std::optional<AppDatabaseSnapshotRefreshOutcome>>()> waitForFreshSnapshot;
};

// When import attempts run. Three slots: at most one running attempt, one armed delayed start and
// one pending request. A request waits out its delay, and a newer one replaces it; one arriving
// while an attempt runs waits as the pending request; an attempt whose source was deferred is
// staged again after each of the retry delays in turn. An attempt that added meetings waits for
// the library snapshot that shows them before anything else. Every task holds the scheduler
// weakly and checks, after each suspension, that its generation (advanced by an outage and by
// quitting) and, for a delayed start, its schedule serial (advanced by every replacement) are
// still current. Main thread only.
class ProductionMeetingLibraryImportScheduler {
public:
    using Hooks = ProductionLibraryImportSchedulingHooks;
    using Host = ProductionMeetingLibraryImportSchedulerHost;

    ProductionMeetingLibraryImportScheduler(Executor& mainExecutor, Clock& clock, Host host, Hooks hooks = {});
    ~ProductionMeetingLibraryImportScheduler();
    ProductionMeetingLibraryImportScheduler(const ProductionMeetingLibraryImportScheduler&) = delete;
    ProductionMeetingLibraryImportScheduler& operator=(const ProductionMeetingLibraryImportScheduler&) = delete;

    const Hooks& hooks() const;
    // The delay a trigger's request waits: none at start-up, the debounce delay otherwise.
    std::optional<Clock::Duration> delayFor(ProductionMeetingLibraryImportTrigger trigger) const;

    // Dropped while the library is unavailable.
    void enqueue(ProductionMeetingLibraryImportRequest request);
    // The library failed: the running attempt and the delayed start are cancelled, the pending
    // request is dropped, and what the cancelled attempt still reports is ignored.
    void cancelForDatabaseOutage();
    // Quitting: as an outage, then waits until every attempt and delayed start has ended.
    Task<void> settleForApplicationTermination();

    bool isAttemptRunning() const;
    bool hasScheduledRequest() const;
    bool hasPendingRequest() const;
    // Attempts and delayed starts that have not ended yet.
    std::size_t ownedTaskCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tandrel
