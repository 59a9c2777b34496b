#include "TandrelApp/Identity/AppDistributionChannel.hpp"

#include <string>

#include "TandrelApp/Identity/AppIdentity.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

AppDistributionChannel appDistributionChannel(std::string_view applicationName) {
    const std::string name = trimmedWhitespace(applicationName);
    if (name == "Velloro Dev") {
        return AppDistributionChannel::dev;
    }
    if (name == "Velloro Alpha") {
        return AppDistributionChannel::canary;
    }
    return AppDistributionChannel::production;
}

AppDistributionChannel currentAppDistributionChannel() {
    return appDistributionChannel(AppIdentity::current().supportDirectoryName());
}

}  // namespace tandrel
