#include "PrivacyFilterKit/CloudEgressPrivacyDispatchScope.hpp"

#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

const TaskLocal<std::shared_ptr<const CloudEgressPrivacyDispatchPermit>>& CloudEgressPrivacyDispatchScope::local() {
    static const TaskLocal<std::shared_ptr<const CloudEgressPrivacyDispatchPermit>> permit;
    return permit;
}

std::optional<CloudEgressPrivacyDispatchPermit> CloudEgressPrivacyDispatchScope::current() {
    const auto bound = local().get();
    if (!bound || !*bound) {
        return std::nullopt;
    }
    return **bound;
}

void CloudEgressPrivacyDispatchScope::validateRemoteDispatch(const CloudEgressRequest& request) {
    const auto bound = local().get();
    if (!bound || !*bound) {
        Log::summary().publicError("cloud_request_blocked_without_privacy_permit");
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::missingDispatchPermit);
    }
    try {
        (*bound)->validate(request);
    } catch (const CloudEgressPrivacyError& error) {
        Log::summary().publicError("cloud_request_blocked_by_privacy_permit", {LogPublicField::errorCode(error.code())});
        throw;
    }
}

}  // namespace tandrel
