#pragma once

#include <memory>

#include "PrivacyFilterKit/CloudEgressPrivacyOperation.hpp"
#include "PrivacyFilterKit/PrivacyFilterSpanDetecting.hpp"

namespace tandrel {

// What every cloud request's content passes: the on-device span detector. Plain value; any thread.
struct CloudEgressPrivacyGateway {
    std::shared_ptr<PrivacyFilterSpanDetecting> detector;

    // The gateway of the shared on-device privacy filter runtime.
    static const CloudEgressPrivacyGateway& production();

    // A new operation over the detector with a fresh session and no known entities.
    std::shared_ptr<CloudEgressPrivacyOperation> makeOperation() const;
};

}  // namespace tandrel
