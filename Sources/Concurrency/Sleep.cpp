#include "Concurrency/Sleep.hpp"

#include <condition_variable>
#include <mutex>

#include "Concurrency/CancellationError.hpp"

namespace tandrel {

namespace detail {

// Shared by the timer, the cancellation handler and the sleeping task: whichever of the
// timer and the handler claims it first resumes the task, exactly once.
struct SleepAwaitable::Wait {
    struct OnStop {
        Wait* wait;
        void operator()() const
        {
            if (!wait->claimed.exchange(true)) {
                wait->cancelled = true;
                wait->clock->cancelTimer(wait->timer);
                wait->resumer->resume();
            }
        }
    };

    Clock* clock = nullptr;
    std::atomic<bool> claimed{false};
    bool cancelled = false;
    std::optional<Resumer> resumer;
    Clock::TimerId timer = 0;
    std::optional<std::stop_callback<OnStop>> onStop;
};

SleepAwaitable::SleepAwaitable(Clock& clock, Clock::Duration duration, std::optional<std::stop_token> token)
    : clock_(clock), duration_(duration), token_(std::move(token)), wait_(std::make_shared<Wait>())
{
}

bool SleepAwaitable::await_suspend(const Resumer& resumer)
{
    // Once armed, the task may resume on another thread and destroy this awaiter: from here
    // on only locals are touched.
    auto wait = wait_;
    auto token = token_.value_or(resumer.stopToken());
    auto& clock = clock_;
    wait->clock = &clock;
    wait->resumer.emplace(resumer);
    wait->timer = clock.scheduleAfter(duration_, [wait] {
        if (!wait->claimed.exchange(true)) {
            wait->resumer->resume();
        }
    });
    if (!wait->claimed.load()) {
        wait->onStop.emplace(token, Wait::OnStop{wait.get()});
    }
    return true;
}

void SleepAwaitable::await_resume() const
{
    if (wait_->cancelled) {
        throw CancellationError();
    }
}

}  // namespace detail

detail::SleepAwaitable sleep(Clock& clock, Clock::Duration duration) { return {clock, duration, std::nullopt}; }

detail::SleepAwaitable sleep(Clock& clock, Clock::Duration duration, std::stop_token token)
{
    return {clock, duration, std::move(token)};
}

void sleepBlocking(Clock& clock, Clock::Duration duration, std::stop_token token)
{
    struct Wait {
        std::mutex mutex;
        std::condition_variable_any woken;
        bool fired = false;
    };
    auto wait = std::make_shared<Wait>();
    const Clock::TimerId timer = clock.scheduleAfter(duration, [wait] {
        std::lock_guard guard(wait->mutex);
        wait->fired = true;
        wait->woken.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    const bool fired = wait->woken.wait(lock, token, [&] { return wait->fired; });
    if (!fired) {
        lock.unlock();
        clock.cancelTimer(timer);
        throw CancellationError();
    }
}

}  // namespace tandrel
