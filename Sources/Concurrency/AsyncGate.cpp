#include "Concurrency/AsyncGate.hpp"

#include <utility>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"

namespace tandrel {

// What a queued acquisition arms: its time-out and its cancellation handler, both resolving
// the waiter through the gate, so that only the first of release, time-out and cancellation
// reaches it. Disarmed when the acquisition and the arming code have both let go.
struct AsyncGate::Registration {
    struct ResolveCancelled {
        std::weak_ptr<Core> core;
        std::uint64_t waiter;
        void operator()() const
        {
            if (auto alive = core.lock()) {
                alive->resolve(waiter, Cancelled{});
            }
        }
    };

    explicit Registration(Clock& timerClock) : clock(timerClock) {}
    ~Registration()
    {
        if (timer) {
            clock.cancelTimer(*timer);
        }
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    Clock& clock;
    std::size_t queueDepth = 0;
    std::optional<Clock::TimerId> timer;
    std::optional<std::stop_callback<ResolveCancelled>> onCancel;
};

AsyncGate::AsyncGate(Clock& clock) : clock_(clock), core_(std::make_shared<Core>()) {}

AsyncGate::~AsyncGate() { core_->beginShutdown(); }

AsyncGate::Permit AsyncGate::Core::grant()
{
    active = Permit{nextPermit++};
    return *active;
}

void AsyncGate::Core::resolve(std::uint64_t id, Outcome outcome)
{
    std::unique_lock lock(mutex);
    for (auto waiter = waiters.begin(); waiter != waiters.end(); ++waiter) {
        if (waiter->id == id) {
            auto continuation = std::move(waiter->continuation);
            waiters.erase(waiter);
            lock.unlock();
            std::move(continuation).resume(outcome);
            return;
        }
    }
}

Task<AsyncGate::Permit> AsyncGate::acquire(std::optional<Clock::Duration> timeout) { return acquireFrom(core_, clock_, timeout); }

Task<AsyncGate::Permit> AsyncGate::acquireFrom(std::shared_ptr<Core> core, Clock& clock, std::optional<Clock::Duration> timeout)
{
    checkCancellation();
    auto registration = std::make_shared<Registration>(clock);
    // Built apart from the co_await: see withContinuation().
    auto enqueue = withContinuation<Outcome>(
        [core, registration, timeout, token = currentStopToken()](Continuation<Outcome> continuation) {
            std::unique_lock lock(core->mutex);
            if (core->state != State::open) {
                lock.unlock();
                std::move(continuation).resume(ShutDown{});
                return;
            }
            if (!core->active) {
                const auto permit = core->grant();
                lock.unlock();
                std::move(continuation).resume(Granted{permit});
                return;
            }
            if (token.stop_requested()) {
                lock.unlock();
                std::move(continuation).resume(Cancelled{});
                return;
            }
            const auto id = core->nextWaiter++;
            registration->queueDepth = core->waiters.size() + 1;
            core->waiters.push_back(Waiter{id, std::move(continuation)});
            lock.unlock();
            // From here the waiter may be served at any moment, on any thread.
            if (timeout) {
                registration->timer = registration->clock.scheduleAfter(*timeout, [weakCore = std::weak_ptr(core), id] {
                    if (auto alive = weakCore.lock()) {
                        alive->resolve(id, TimedOut{});
                    }
                });
            }
            registration->onCancel.emplace(token, Registration::ResolveCancelled{core, id});
        });
    Outcome outcome = co_await enqueue;

    if (std::holds_alternative<Granted>(outcome)) {
        const Permit permit = std::get<Granted>(outcome).permit;
        if (isCancelled()) {
            core->release(permit);
            throw CancellationError();
        }
        co_return permit;
    }
    if (std::holds_alternative<TimedOut>(outcome)) {
        throw AsyncGateError::timedOut(*timeout, registration->queueDepth);
    }
    if (std::holds_alternative<ShutDown>(outcome)) {
        throw AsyncGateError::shutdown();
    }
    throw CancellationError();
}

void AsyncGate::release(Permit permit) { core_->release(permit); }

void AsyncGate::beginShutdown() { core_->beginShutdown(); }

void AsyncGate::Core::release(Permit permit)
{
    std::unique_lock lock(mutex);
    if (active != permit) {
        return;
    }
    active.reset();
    if (state == State::closing) {
        state = State::closed;
        lock.unlock();
        closed.resolve({});
        return;
    }
    if (state == State::closed || waiters.empty()) {
        return;
    }
    auto next = std::move(waiters.front());
    waiters.pop_front();
    const auto handedOver = grant();
    lock.unlock();
    std::move(next.continuation).resume(Granted{handedOver});
}

void AsyncGate::Core::beginShutdown()
{
    std::unique_lock lock(mutex);
    if (state != State::open) {
        return;
    }
    state = active ? State::closing : State::closed;
    const bool closedNow = state == State::closed;
    auto failed = std::exchange(waiters, {});
    lock.unlock();
    for (auto& waiter : failed) {
        std::move(waiter.continuation).resume(ShutDown{});
    }
    if (closedNow) {
        closed.resolve({});
    }
}

AsyncGate::State AsyncGate::state() const
{
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

bool AsyncGate::isHeld() const
{
    std::lock_guard lock(core_->mutex);
    return core_->active.has_value();
}

std::size_t AsyncGate::waiterCount() const
{
    std::lock_guard lock(core_->mutex);
    return core_->waiters.size();
}

}  // namespace tandrel
