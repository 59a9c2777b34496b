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

// When import attempts run: a request waits out its delay, a newer one replaces it, one arriving
// while an attempt runs waits as the single pending request, and an attempt that needs a retry is
// staged again after each of the retry delays in turn. Main thread only.
class ProductionMeetingLibraryImportScheduler {
public:
    using Hooks = ProductionLibraryImportSchedulingHooks;

    ProductionMeetingLibraryImportScheduler(Executor& mainExecutor, Clock& clock, std::function<bool()> isLibraryAvailable,
                                            Hooks hooks = {});
    ~ProductionMeetingLibraryImportScheduler();
    ProductionMeetingLibraryImportScheduler(const ProductionMeetingLibraryImportScheduler&) = delete;
    ProductionMeetingLibraryImportScheduler& operator=(const ProductionMeetingLibraryImportScheduler&) = delete;

    const Hooks& hooks() const;
    // The delay a trigger's request waits: none at start-up, the debounce delay otherwise.
    std::optional<Clock::Duration> delayFor(ProductionMeetingLibraryImportTrigger trigger) const;

    // Ignored while the library is unavailable.
    void enqueue(ProductionMeetingLibraryImportRequest request);
    // The library failed: the waiting and pending requests are dropped and the running attempt's
    // result is ignored.
    void cancelForDatabaseOutage();

    bool isAttemptRunning() const;
    bool hasScheduledRequest() const;
    bool hasPendingRequest() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tandrel
