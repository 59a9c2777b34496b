#include "Concurrency/SequenceChecker.hpp"

#include <cstdio>
#include <cstdlib>

#include "Concurrency/Executor.hpp"
#include "Concurrency/MainExecutor.hpp"

namespace tandrel {

void CheckingSequenceChecker::bindTo(const Executor& executor) noexcept
{
    const auto* main = dynamic_cast<const MainExecutor*>(&executor);
    mainExecutor_.store(main);
    executor_.store(main != nullptr ? nullptr : &executor);
    thread_.store({});
}

void CheckingSequenceChecker::detach() noexcept
{
    executor_.store(nullptr);
    mainExecutor_.store(nullptr);
    thread_.store({});
}

bool CheckingSequenceChecker::calledOnValidSequence() const noexcept
{
    if (const MainExecutor* main = mainExecutor_.load()) {
        return main->isMainThread();
    }
    if (const Executor* executor = executor_.load()) {
        return executor->isCurrent();
    }
    // Detached: the first caller takes it over.
    std::thread::id expected{};
    const std::thread::id self = std::this_thread::get_id();
    return thread_.compare_exchange_strong(expected, self) || expected == self;
}

void CheckingSequenceChecker::check(std::source_location caller) const noexcept
{
    if (!calledOnValidSequence()) {
        failThreadingCheck(caller, mainExecutor_.load() != nullptr ? "called off the main thread"
                                                                   : "called off the executor it is bound to");
    }
}

void checkRunningOn(const Executor& executor, std::source_location caller) noexcept
{
    if (const auto* main = dynamic_cast<const MainExecutor*>(&executor)) {
        if (!main->isMainThread()) {
            failThreadingCheck(caller, "called off the main thread");
        }
    } else if (!executor.isCurrent()) {
        failThreadingCheck(caller, "must run on its queue");
    }
}

void failThreadingCheck(std::source_location caller, const char* what) noexcept
{
    std::fprintf(stderr, "Threading check failed: %s %s (%s:%u)\n", caller.function_name(), what, caller.file_name(),
                 static_cast<unsigned>(caller.line()));
    std::fflush(stderr);
    std::abort();
}

}  // namespace tandrel
