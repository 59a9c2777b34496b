#pragma once

#include <string>
#include <vector>

#include "PrivacyFilterKit/CloudEgressPrivacyField.hpp"
#include "PrivacyFilterKit/ProjectedPrivacyField.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyProjection.hpp"
#include "PrivacyFilterKit/CloudEgressRequest.hpp"
#include "PrivacyFilterKit/PrivacyProjection.hpp"

namespace tandrel {

// What one outgoing request may carry: the projected fields of one projection and nothing of
// what they were made from. Plain value; any thread.
struct CloudEgressPrivacyDispatchPermit {
    PrivacyProjectionReceipt receipt;
    std::vector<ProjectedPrivacyField> projectedFields;
    std::vector<CloudEgressPrivacyField> sourceFields;
    std::vector<std::string> sensitiveSourceValues;
    std::vector<std::string> placeholders;

    explicit CloudEgressPrivacyDispatchPermit(const CloudEgressPrivacyProjection& projection);

    // Returns normally when the request conforms, else throws, checking in this order:
    // invalidDispatchReceipt (the receipt is not that of the fields), requestBodyMissing,
    // requestBodyInvalid (not JSON), imageEgressForbidden (an image item or data URL),
    // projectedFieldMissingFromBody (a non-blank projected text is in no string of the body),
    // unfilteredFieldPresent (a sensitive value, or a source text that projection changed, is in
    // a string of the body), requestContractViolated (not POST, a placeholder that is not the
    // projection's, or a sensitive value in the address), unexpectedRequestHeader (a header
    // value carries a sensitive value or a placeholder).
    void validate(const CloudEgressRequest& request) const;
};

}  // namespace tandrel
