#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PrivacyFilterKit/CloudEgressPrivacyField.hpp"
#include "PrivacyFilterKit/PrivacyFilterSession.hpp"
#include "PrivacyFilterKit/PrivacyProjection.hpp"

namespace tandrel {

// The result of projecting fields for one request: what may be sent, what it was made from,
// the values that must not be sent, and the session that can put them back into the answer.
struct CloudEgressPrivacyProjection {
    PrivacyProjection projection;
    std::vector<CloudEgressPrivacyField> sourceFields;
    std::vector<std::string> sensitiveSourceValues;
    std::shared_ptr<PrivacyFilterSession> session;
};

}  // namespace tandrel
