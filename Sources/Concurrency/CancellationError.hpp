#pragma once

#include <exception>

#include "Concurrency/Error.hpp"

namespace tandrel {

// What cancelled work throws: a cancelled task's sleep, gate wait or cancellation check.
class CancellationError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.Concurrency";
    static constexpr std::int64_t kCode = 1;

    CancellationError() : Error(kDomain, kCode, "The operation was cancelled.") {}
};

// Whether `error` holds a CancellationError; false for no error.
inline bool isCancellationError(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tandrel
