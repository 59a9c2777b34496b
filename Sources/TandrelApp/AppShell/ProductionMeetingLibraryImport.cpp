#include "TandrelApp/AppShell/ProductionMeetingLibraryImport.hpp"

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::filesystem::path comparable(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
    return (error ? folder.lexically_normal() : resolved).lexically_normal();
}

}  // namespace

std::optional<ProductionMeetingLibraryImportFolders> ProductionMeetingLibraryImportFolders::resolve(
    const std::filesystem::path& productionSupportDirectory, const std::filesystem::path& destinationDatabaseFile)
{
    ProductionMeetingLibraryImportFolders folders{comparable(productionSupportDirectory),
                                                  comparable(destinationDatabaseFile.parent_path())};
    if (folders.source == folders.destination) {
        return std::nullopt;
    }
    return folders;
}

struct ProductionMeetingLibraryImportScheduler::State : std::enable_shared_from_this<State> {
    Executor& main;
    Clock& clock;
    std::function<bool()> isLibraryAvailable;
    Hooks hooks;
    // Advanced by every outage: an attempt of an earlier generation leaves the schedule alone.
    std::uint64_t generation = 0;
    // Advanced by every request that replaces a waiting one.
    std::uint64_t scheduleSerial = 0;
    std::optional<Clock::TimerId> scheduledTimer;
    bool attemptRunning = false;
    std::optional<ProductionMeetingLibraryImportRequest> pending;

    State(Executor& mainExecutor, Clock& timeSource, std::function<bool()> available, Hooks schedulingHooks)
        : main(mainExecutor), clock(timeSource), isLibraryAvailable(std::move(available)), hooks(std::move(schedulingHooks))
    {
    }

    void cancelScheduled()
    {
        if (scheduledTimer) {
            clock.cancelTimer(*scheduledTimer);
            scheduledTimer.reset();
        }
    }

    void enqueue(ProductionMeetingLibraryImportRequest request)
    {
        if (!isLibraryAvailable()) {
            return;
        }
        if (attemptRunning) {
            pending = std::move(request);
            return;
        }
        ++scheduleSerial;
        cancelScheduled();
        if (!request.delay || *request.delay <= Clock::Duration::zero()) {
            start(std::move(request));
            return;
        }
        const std::weak_ptr<State> weak = weak_from_this();
        const std::uint64_t serial = scheduleSerial;
        Executor& executor = main;
        scheduledTimer = clock.scheduleAfter(*request.delay, [weak, serial, &executor, request]() mutable {
            executor.post([weak, serial, request = std::move(request)]() mutable {
                const auto self = weak.lock();
                if (!self || self->scheduleSerial != serial) {
                    return;
                }
                self->scheduledTimer.reset();
                if (self->isLibraryAvailable() && !self->attemptRunning) {
                    self->start(std::move(request));
                }
            });
        });
    }

    void start(ProductionMeetingLibraryImportRequest request)
    {
        attemptRunning = true;
        run(weak_from_this(), generation, std::move(request)).startDetached(main);
    }

    static Task<void> run(std::weak_ptr<State> weak, std::uint64_t generation, ProductionMeetingLibraryImportRequest request)
    {
        std::optional<ProductionMeetingLibraryImportAttemptResult> result;
        try {
            result = co_await request.operation();
        } catch (...) {
            Log::app().publicError("production_meeting_library_import_failed");
        }
        const auto self = weak.lock();
        if (self && self->generation == generation) {
            self->finish(std::move(request), result);
        }
    }

    void finish(ProductionMeetingLibraryImportRequest request, const std::optional<ProductionMeetingLibraryImportAttemptResult>& result)
    {
        attemptRunning = false;
        if (result && result->needsRetry) {
            Log::app().publicNotice("production_meeting_library_import_deferred");
            const auto index = static_cast<std::size_t>(request.retryIndex);
            if (!pending && index < hooks.retryDelays.size()) {
                pending = ProductionMeetingLibraryImportRequest{std::move(request.operation), request.retryIndex + 1,
                                                                hooks.retryDelays[index]};
            }
        }
        if (pending) {
            ProductionMeetingLibraryImportRequest next = std::move(*pending);
            pending.reset();
            enqueue(std::move(next));
        }
    }
};

ProductionMeetingLibraryImportScheduler::ProductionMeetingLibraryImportScheduler(Executor& mainExecutor, Clock& clock,
                                                                                 std::function<bool()> isLibraryAvailable,
                                                                                 Hooks hooks)
    : state_(std::make_shared<State>(mainExecutor, clock, std::move(isLibraryAvailable), std::move(hooks)))
{
}

ProductionMeetingLibraryImportScheduler::~ProductionMeetingLibraryImportScheduler() { state_->cancelScheduled(); }

const ProductionMeetingLibraryImportScheduler::Hooks& ProductionMeetingLibraryImportScheduler::hooks() const
{
    return state_->hooks;
}

std::optional<Clock::Duration> ProductionMeetingLibraryImportScheduler::delayFor(ProductionMeetingLibraryImportTrigger trigger) const
{
    if (trigger == ProductionMeetingLibraryImportTrigger::startup) {
        return std::nullopt;
    }
    return state_->hooks.debounceDelay;
}

void ProductionMeetingLibraryImportScheduler::enqueue(ProductionMeetingLibraryImportRequest request)
{
    state_->enqueue(std::move(request));
}

void ProductionMeetingLibraryImportScheduler::cancelForDatabaseOutage()
{
    ++state_->generation;
    ++state_->scheduleSerial;
    state_->cancelScheduled();
    state_->pending.reset();
    state_->attemptRunning = false;
}

bool ProductionMeetingLibraryImportScheduler::isAttemptRunning() const { return state_->attemptRunning; }
bool ProductionMeetingLibraryImportScheduler::hasScheduledRequest() const { return state_->scheduledTimer.has_value(); }
bool ProductionMeetingLibraryImportScheduler::hasPendingRequest() const { return state_->pending.has_value(); }

}  // namespace tandrel
