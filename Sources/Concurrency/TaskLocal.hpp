#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "Concurrency/Task.hpp"
#include "Concurrency/TaskState.hpp"

namespace tandrel {

// A value that travels with a task instead of a thread: bound for one operation with
// withValue(), visible to the operation, to code it calls and to the child tasks it starts
// or awaits (on any executor), and to nothing else. A nested binding hides an outer one for
// its operation only. Declare one constant per kind of value; its address is its identity.
template <class V>
class TaskLocal {
public:
    TaskLocal() = default;
    TaskLocal(const TaskLocal&) = delete;
    TaskLocal& operator=(const TaskLocal&) = delete;

    // The innermost value bound for the task running on this thread; nothing outside a task
    // or when unbound.
    std::optional<V> get() const
    {
        const auto* task = detail::TaskState::current();
        for (const auto* binding = task ? task->locals().get() : nullptr; binding; binding = binding->outer.get()) {
            if (binding->key == this) {
                return *static_cast<const V*>(binding->value.get());
            }
        }
        return std::nullopt;
    }

    // `operation`, not yet started, with `value` bound for it; await or start the result.
    template <class R>
    Task<R> withValue(V value, Task<R> operation) const
    {
        detail::TaskAccess::state(operation)->bindBeforeStart(this, std::make_shared<const V>(std::move(value)));
        return operation;
    }
};

}  // namespace tandrel
