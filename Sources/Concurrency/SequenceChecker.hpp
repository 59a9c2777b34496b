#pragma once

#include <atomic>
#include <source_location>
#include <thread>

// 1 in every build but Release and MinSizeRel (set by the Concurrency target), so that the test
// build checks while an optimised release does not.
#ifndef TANDREL_THREADING_CHECKS
#define TANDREL_THREADING_CHECKS 0
#endif

namespace tandrel {

class Executor;
class MainExecutor;

// Who may call an object: the executor it is bound to. A class whose state belongs to one
// executor (the main thread, its serial queue, an actor's executor) holds one and checks it at the
// top of each public method; a call from anywhere else ends the process with a message that names
// the method. Bound to a MainExecutor it admits the main thread (the thread that owns a manual
// test executor counts as main); bound to another executor, only that executor's own work.
// Thread-safe: binding may change while other threads check.
class CheckingSequenceChecker {
public:
    // Detached until bound: an object that learns its executor after construction.
    CheckingSequenceChecker() noexcept = default;
    explicit CheckingSequenceChecker(const Executor& executor) noexcept { bindTo(executor); }
    CheckingSequenceChecker(const CheckingSequenceChecker&) = delete;
    CheckingSequenceChecker& operator=(const CheckingSequenceChecker&) = delete;

    // Hands the object over to `executor` (a MainExecutor: to the main thread).
    void bindTo(const Executor& executor) noexcept;
    // Hands the object over to whoever calls next: the first checked call binds it to its thread.
    void detach() noexcept;

    bool calledOnValidSequence() const noexcept;
    // Ends the process unless calledOnValidSequence().
    void check(std::source_location caller = std::source_location::current()) const noexcept;

private:
    std::atomic<const Executor*> executor_{nullptr};
    std::atomic<const MainExecutor*> mainExecutor_{nullptr};
    // Set on the first call after detach().
    mutable std::atomic<std::thread::id> thread_{};
};

// The release form: the same interface, checking nothing and costing nothing.
class DisabledSequenceChecker {
public:
    DisabledSequenceChecker() noexcept = default;
    explicit DisabledSequenceChecker(const Executor&) noexcept {}
    void bindTo(const Executor&) noexcept {}
    void detach() noexcept {}
    bool calledOnValidSequence() const noexcept { return true; }
    void check(std::source_location = std::source_location::current()) const noexcept {}
};

#if TANDREL_THREADING_CHECKS
using SequenceChecker = CheckingSequenceChecker;
#else
using SequenceChecker = DisabledSequenceChecker;
#endif

// Ends the process with a message naming `caller` unless the calling thread runs `executor`'s work
// (for a MainExecutor: is the main thread): the check of a `...Locked` method that must run on its
// queue, or of an actor's method.
void checkRunningOn(const Executor& executor, std::source_location caller) noexcept;

// Ends the process with "Threading check failed: <caller> ran off its executor (<what>)".
[[noreturn]] void failThreadingCheck(std::source_location caller, const char* what) noexcept;

}  // namespace tandrel

// At the top of a method of a class bound to one executor.
#if TANDREL_THREADING_CHECKS
#define TANDREL_CHECK_SEQUENCE(checker) (checker).check(std::source_location::current())
#define TANDREL_CHECK_ON_EXECUTOR(executor) ::tandrel::checkRunningOn((executor), std::source_location::current())
#else
#define TANDREL_CHECK_SEQUENCE(checker) static_cast<void>(0)
#define TANDREL_CHECK_ON_EXECUTOR(executor) static_cast<void>(0)
#endif
