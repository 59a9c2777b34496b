#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"

namespace tandrel {

const char* CloudEgressPrivacyError::descriptionFor(Code code) {
    switch (code) {
    case Code::modelUnavailable:
        return "The on-device privacy filter is not available, so nothing was sent to the cloud. Install the privacy "
               "filter model in Settings > Models, or choose a local model.";
    case Code::modelAuthenticationFailed:
        return "The on-device privacy filter model failed its integrity check, so nothing was sent to the cloud. "
               "Delete and download the privacy filter model again in Settings > Models.";
    case Code::inferenceFailed:
        return "The on-device privacy filter could not check the text, so nothing was sent to the cloud. Try again.";
    case Code::invalidInferenceShape:
        return "The on-device privacy filter gave an incomplete result, so nothing was sent to the cloud. Try again.";
    case Code::projectionFailed:
        return "The on-device privacy filter could not replace the personal data, so nothing was sent to the cloud. "
               "Try again.";
    case Code::missingProjectedField:
        return "Some of the cloud request was not filtered on the device, so nothing was sent. Try again.";
    case Code::missingDispatchPermit:
        return "The cloud request did not satisfy the on-device privacy boundary, so it was blocked.";
    case Code::invalidDispatchReceipt:
    case Code::requestBodyMissing:
    case Code::requestBodyInvalid:
    case Code::projectedFieldMissingFromBody:
    case Code::requestContractViolated:
    case Code::unexpectedRequestHeader:
        return "The cloud request did not match what the on-device privacy filter approved, so it was blocked.";
    case Code::unfilteredFieldPresent:
        return "The cloud request still contained personal data that the on-device privacy filter had found, so it "
               "was blocked.";
    case Code::imageEgressForbidden:
        return "The cloud request contained an image, which is never sent to the cloud, so it was blocked.";
    case Code::placeholderContractViolated:
        return "The cloud model's answer changed the placeholders of the on-device privacy filter, so it was not "
               "used. Try again, or choose a local model.";
    }
    return "The cloud request was blocked by the on-device privacy boundary.";
}

CloudEgressPrivacyError::CloudEgressPrivacyError(Code code)
    : Error(kDomain, static_cast<std::int64_t>(code), descriptionFor(code)), code_(code) {}

}  // namespace tandrel
