#pragma once

#include <string>

namespace tandrel {

// An informational question with two buttons, the first of which gives consent.
struct EgressConsentDisclosure {
    std::string title;
    std::string text;
    std::string allowButton;
    std::string cancelButton = "Cancel";

    bool operator==(const EgressConsentDisclosure&) const = default;
};

}  // namespace tandrel
