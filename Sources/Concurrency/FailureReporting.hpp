#pragma once

namespace tandrel {

// Failures the runtime cannot hand back to a caller.
enum class ConcurrencyFailure {
    // An operation started through a TaskRegistry ended with an exception nobody awaited.
    registeredOperationEscaped,
    // SerialQueue::sync was called from the queue's own work (checked builds only): it ran in
    // place, inside whatever job was running, instead of after it.
    serialQueueSyncOnItsOwnQueue,
};

// The runtime sits below the log, so it reports such failures through this hook, which each
// program points at its log at start-up. Until then they are written to standard error.
// Thread-safe; the reporter may be called on any thread and must not throw.
using ConcurrencyFailureReporter = void (*)(ConcurrencyFailure failure) noexcept;
void setConcurrencyFailureReporter(ConcurrencyFailureReporter reporter) noexcept;
void reportConcurrencyFailure(ConcurrencyFailure failure) noexcept;

// The fixed name of a failure, e.g. "task_registry_operation_failed".
const char* concurrencyFailureEvent(ConcurrencyFailure failure) noexcept;

}  // namespace tandrel
