#pragma once

#include <string>
#include <vector>

#include "Concurrency/Task.hpp"
#include "PrivacyFilterKit/PrivacyFilterSpan.hpp"

namespace tandrel {

// The on-device detector of personal data. Implementations are thread-safe.
class PrivacyFilterSpanDetecting {
public:
    virtual ~PrivacyFilterSpanDetecting() = default;

    // The private spans of each text, one list per text in the order given, each list sorted by
    // start. Throws CloudEgressPrivacyError (modelUnavailable, modelAuthenticationFailed,
    // inferenceFailed) or CancellationError.
    virtual Task<std::vector<std::vector<PrivacyFilterSpan>>> detectSpans(std::vector<std::string> texts) = 0;
};

}  // namespace tandrel
