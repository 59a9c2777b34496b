#pragma once

#include <memory>
#include <optional>

#include "Concurrency/Task.hpp"
#include "Concurrency/TaskLocal.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyDispatchPermit.hpp"
#include "PrivacyFilterKit/CloudEgressRequest.hpp"

namespace tandrel {

// The dispatch permit of the running operation: bound for one operation and visible to all it
// calls and awaits, child tasks included; none outside a binding. Any thread.
class CloudEgressPrivacyDispatchScope {
public:
    CloudEgressPrivacyDispatchScope() = delete;

    static std::optional<CloudEgressPrivacyDispatchPermit> current();

    // `operation`, not yet started, with `permit` bound for it.
    template <class R>
    static Task<R> withPermit(CloudEgressPrivacyDispatchPermit permit, Task<R> operation) {
        return local().withValue(std::make_shared<const CloudEgressPrivacyDispatchPermit>(std::move(permit)),
                                 std::move(operation));
    }

    // The check before a request to a remote (or unknown) destination leaves: without a bound
    // permit CloudEgressPrivacyError::missingDispatchPermit, otherwise the permit's validation.
    static void validateRemoteDispatch(const CloudEgressRequest& request);

private:
    static const TaskLocal<std::shared_ptr<const CloudEgressPrivacyDispatchPermit>>& local();
};

}  // namespace tandrel
