#pragma once

#include <string>

namespace tandrel {

// One text bound for the cloud, named so that its projected form can be taken back out.
struct CloudEgressPrivacyField {
    std::string id;
    std::string text;

    bool operator==(const CloudEgressPrivacyField&) const = default;
};

}  // namespace tandrel
