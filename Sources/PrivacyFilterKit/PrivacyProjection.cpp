#include "PrivacyFilterKit/PrivacyProjection.hpp"

#include <algorithm>

namespace tandrel {

std::optional<ProjectedPrivacyField> PrivacyProjection::field(std::string_view id) const {
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const ProjectedPrivacyField& f) { return f.id == id; });
    if (found == fields.end()) {
        return std::nullopt;
    }
    return *found;
}

}  // namespace tandrel
