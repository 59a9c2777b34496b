#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"

#include "PrivacyFilterKit/OpenAIPrivacyFilterRuntime.hpp"

namespace tandrel {

const CloudEgressPrivacyGateway& CloudEgressPrivacyGateway::production() {
    static const CloudEgressPrivacyGateway gateway{OpenAIPrivacyFilterRuntime::shared()};
    return gateway;
}

std::shared_ptr<CloudEgressPrivacyOperation> CloudEgressPrivacyGateway::makeOperation() const {
    return std::make_shared<CloudEgressPrivacyOperation>(detector, std::make_shared<PrivacyFilterSession>());
}

}  // namespace tandrel
