#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Concurrency/AbandonedContinuationError.hpp"
#include "Concurrency/Resumer.hpp"

namespace tandrel {

template <class T>
class Continuation;

namespace detail {

template <class T>
struct ContinuationSlot {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
};

template <class T, class Body>
struct ContinuationAwaitable {
    Body body;
    ContinuationSlot<T> slot;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(const Resumer& resumer)
    {
        // The body may resume the task at once, on another thread, which destroys this
        // awaiter: run it from a local.
        auto run = std::move(body);
        run(Continuation<T>(slot, resumer));
        return true;
    }
    T await_resume()
    {
        if (slot.error) {
            std::rethrow_exception(slot.error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*slot.value);
        }
    }
};

}  // namespace detail

// The suspended task of withContinuation(), resumed exactly once: move-only, consumed by
// resume() or resumeThrowing(); destroyed unresumed, it resumes the task with
// AbandonedContinuationError instead of leaving it suspended for ever. Resuming only posts
// the task to its executor, so it is safe under a lock and from any thread.
template <class T>
class Continuation {
public:
    Continuation(Continuation&& other) noexcept : slot_(std::exchange(other.slot_, nullptr)), resumer_(other.resumer_) {}
    Continuation& operator=(Continuation&& other) noexcept
    {
        if (this != &other) {
            abandon();
            slot_ = std::exchange(other.slot_, nullptr);
            resumer_ = other.resumer_;
        }
        return *this;
    }
    Continuation(const Continuation&) = delete;
    Continuation& operator=(const Continuation&) = delete;
    ~Continuation() { abandon(); }

    template <class U = T>
        requires(!std::is_void_v<U>)
    void resume(U value) &&
    {
        std::exchange(slot_, nullptr)->value.emplace(std::move(value));
        resumer_.resume();
    }

    void resume() &&
        requires std::is_void_v<T>
    {
        std::exchange(slot_, nullptr)->value.emplace();
        resumer_.resume();
    }

    void resumeThrowing(std::exception_ptr error) &&
    {
        std::exchange(slot_, nullptr)->error = std::move(error);
        resumer_.resume();
    }

private:
    template <class, class>
    friend struct detail::ContinuationAwaitable;

    Continuation(detail::ContinuationSlot<T>& slot, const detail::Resumer& resumer) : slot_(&slot), resumer_(resumer) {}

    void abandon() noexcept
    {
        if (slot_) {
            std::move(*this).resumeThrowing(std::make_exception_ptr(AbandonedContinuationError()));
        }
    }

    detail::ContinuationSlot<T>* slot_;
    detail::Resumer resumer_;
};

// Inside a task: `co_await withContinuation<T>(body)` suspends the task and calls
// body(Continuation<T>) to hand it to whatever will complete the work; the task resumes, on
// its own executor, with the value or the error the continuation is resumed with.
// g++ 12 destroys objects that a lambda written inside the co_await operand captures twice:
// when the body captures anything with a destructor, build the awaitable in a statement of
// its own (`auto wait = withContinuation<T>(body); co_await wait;`).
template <class T, class Body>
detail::ContinuationAwaitable<T, std::decay_t<Body>> withContinuation(Body&& body)
{
    return {std::forward<Body>(body), {}};
}

}  // namespace tandrel
