#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// What a task receives when the continuation that was to resume it is destroyed unresumed:
// the work it waited for ended without delivering a result.
class AbandonedContinuationError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.Concurrency";
    static constexpr std::int64_t kCode = 2;

    AbandonedContinuationError() : Error(kDomain, kCode, "The awaited work ended without delivering its result.") {}
};

}  // namespace tandrel
