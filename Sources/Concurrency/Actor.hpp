#pragma once

#include <memory>
#include <string>

#include "Concurrency/Executor.hpp"
#include "Concurrency/SerialQueue.hpp"

namespace tandrel {

// Base of a class whose state lives on one serial executor. Its coroutine member functions
// returning Task<T> are bound to that executor: they start there and come back there after
// every suspension, so the state is only touched there. While one method is suspended the
// executor is free, so the actor answers other calls in the meantime (re-entrancy): check
// state again after each co_await. Destroy an actor only once none of its tasks is pending;
// its own work may hold the last reference (the queue then drops what is queued behind it).
class Actor {
public:
    Executor& executor() const noexcept { return *executor_; }

    // True on the actor's executor; methods that touch state assert it.
    bool isIsolated() const { return executor_->isCurrent(); }

protected:
    // An actor with a serial queue of its own.
    explicit Actor(std::string label) : ownQueue_(std::make_unique<SerialQueue>(std::move(label))), executor_(ownQueue_.get()) {}

    // An actor on an executor it shares: the main executor for main-thread classes, or a
    // serial test executor.
    explicit Actor(Executor& executor) : executor_(&executor) {}

    ~Actor() = default;
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

private:
    std::unique_ptr<SerialQueue> ownQueue_;
    Executor* executor_;
};

}  // namespace tandrel
