#pragma once

#include <memory>
#include <source_location>

#include "Concurrency/SequenceChecker.hpp"

namespace tandrel {

template <class T>
class WeakPtrFactory;

namespace detail {

template <class T>
struct WeakPtrCell {
    explicit WeakPtrCell(T* object) : owner(object) {}
    WeakPtrCell(T* object, const Executor& executor) : owner(object), sequence(executor) {}
    T* const owner;
    SequenceChecker sequence;
};

}  // namespace detail

// A reference to an object that a callback or a task may outlive: get() answers the object, or
// null once it is gone. Copy it to any thread, but call get() only on the owner's executor, where
// the owner is destroyed too, so that it cannot go away while in use; a checked build ends the
// process otherwise.
template <class T>
class WeakPtr {
public:
    WeakPtr() = default;

    T* get(std::source_location caller = std::source_location::current()) const
    {
        const std::shared_ptr<detail::WeakPtrCell<T>> cell = cell_.lock();
        if (!cell) {
            return nullptr;
        }
        cell->sequence.check(caller);
        return cell->owner;
    }

private:
    friend class WeakPtrFactory<T>;
    explicit WeakPtr(std::weak_ptr<detail::WeakPtrCell<T>> cell) : cell_(std::move(cell)) {}

    std::weak_ptr<detail::WeakPtrCell<T>> cell_;
};

// Hands out the WeakPtrs of its owner, bound to the owner's executor. The owner's last member, so
// that its references expire before any other member is destroyed; a destructor whose own body
// may still run callbacks calls invalidateWeakPtrs() first.
template <class T>
class WeakPtrFactory {
public:
    WeakPtrFactory(T& owner, const Executor& executor)
        : cell_(std::make_shared<detail::WeakPtrCell<T>>(&owner, executor))
    {
    }
    // For an owner that learns its executor later: bound to the first thread that calls get(),
    // until bindTo().
    explicit WeakPtrFactory(T& owner) : cell_(std::make_shared<detail::WeakPtrCell<T>>(&owner)) {}
    WeakPtrFactory(const WeakPtrFactory&) = delete;
    WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

    WeakPtr<T> weakPtr() const { return WeakPtr<T>(cell_); }
    void bindTo(const Executor& executor) noexcept
    {
        if (cell_) {
            cell_->sequence.bindTo(executor);
        }
    }

    // Every reference handed out so far answers null from now on.
    void invalidateWeakPtrs() noexcept { cell_.reset(); }

private:
    std::shared_ptr<detail::WeakPtrCell<T>> cell_;
};

}  // namespace tandrel
