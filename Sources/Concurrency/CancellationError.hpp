#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// What cancelled work throws: a cancelled task's sleep, gate wait or cancellation check.
class CancellationError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.Concurrency";
    static constexpr std::int64_t kCode = 1;

    CancellationError() : Error(kDomain, kCode, "The operation was cancelled.") {}
};

}  // namespace tandrel
