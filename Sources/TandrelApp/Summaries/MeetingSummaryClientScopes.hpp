#pragma once

#include "PrivacyFilterKit/CloudEgressPrivacyDispatchScope.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"

namespace tandrel {

namespace detail {

// Fails with missingDispatchPermit; the operation is dropped unrun.
template <class R>
Task<R> refusedWithoutPermit(Task<R> operation) {
    throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::missingDispatchPermit);
    co_return co_await operation;
}

}  // namespace detail

template <class R>
Task<R> MeetingSummaryClient::withProviderScopes(MeetingProcessingAuthorization authorization,
                                                 MeetingProcessingConfigProvider currentConfig,
                                                 std::optional<CloudEgressPrivacyProjection> privacyProjection, Task<R> operation) {
    Task<R> scoped = std::move(operation);
    if (authorization.destination.isNotLocal()) {
        if (!privacyProjection) {
            return detail::refusedWithoutPermit<R>(std::move(scoped));
        }
        scoped = CloudEgressPrivacyDispatchScope::withPermit(CloudEgressPrivacyDispatchPermit(*privacyProjection), std::move(scoped));
    }
    if (currentConfig) {
        scoped = MeetingProcessingLiveDispatchScope::withValidator({std::move(authorization), std::move(currentConfig)},
                                                                   std::move(scoped));
    }
    return scoped;
}

}  // namespace tandrel
