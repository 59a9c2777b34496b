#pragma once

#include <string>

namespace tandrel {

// A field after projection: its personal data replaced by placeholders.
struct ProjectedPrivacyField {
    std::string id;
    std::string text;

    bool operator==(const ProjectedPrivacyField&) const = default;
};

}  // namespace tandrel
