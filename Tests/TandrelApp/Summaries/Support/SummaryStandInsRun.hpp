#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include "Concurrency/Support/TaskTestSupport.hpp"

namespace tandrel::testing {

namespace detail {

template <class T>
Task<void> keepOutcome(Task<T> task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>* value, std::exception_ptr* error) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            value->emplace(true);
        } else {
            value->emplace(co_await task);
        }
    } catch (...) {
        *error = std::current_exception();
    }
}

}  // namespace detail

template <class T>
T runOnMain(ManualExecutor& main, Task<T> task) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    const Task<void> outer = detail::keepOutcome(std::move(task), &value, &error);
    runToEnd(main, outer);
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

}  // namespace tandrel::testing
