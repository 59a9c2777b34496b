#include "Concurrency/FailureReporting.hpp"

#include <atomic>
#include <cstdio>

namespace tandrel {

namespace {

void reportToStandardError(ConcurrencyFailure failure) noexcept
{
    std::fprintf(stderr, "%s\n", concurrencyFailureEvent(failure));
}

std::atomic<ConcurrencyFailureReporter> currentReporter{&reportToStandardError};

}  // namespace

void setConcurrencyFailureReporter(ConcurrencyFailureReporter reporter) noexcept
{
    currentReporter.store(reporter != nullptr ? reporter : &reportToStandardError);
}

void reportConcurrencyFailure(ConcurrencyFailure failure) noexcept { currentReporter.load()(failure); }

const char* concurrencyFailureEvent(ConcurrencyFailure failure) noexcept
{
    switch (failure) {
    case ConcurrencyFailure::registeredOperationEscaped:
        return "task_registry_operation_failed";
    case ConcurrencyFailure::serialQueueSyncOnItsOwnQueue:
        return "serial_queue_sync_on_its_own_queue";
    }
    return "concurrency_failure";
}

}  // namespace tandrel
