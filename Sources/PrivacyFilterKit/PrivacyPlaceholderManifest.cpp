#include "PrivacyFilterKit/PrivacyPlaceholderManifest.hpp"

#include <algorithm>

#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholder.hpp"

namespace tandrel {

void PrivacyPlaceholderManifest::validate(std::string_view answer, PrivacyPlaceholderValidationMode mode) const {
    std::vector<std::string> found;
    for (const auto range : PrivacyPlaceholder::shapedRanges(answer)) {
        const std::string_view token = answer.substr(range.start, range.end - range.start);
        const auto placeholder = PrivacyPlaceholder::parse(token);
        if (!placeholder || placeholder->nonce != sessionNonce) {
            throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::placeholderContractViolated);
        }
        found.emplace_back(token);
    }
    std::vector<std::string> expected = placeholders;
    if (mode == PrivacyPlaceholderValidationMode::exactMultiset) {
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
    }
    if (found != expected) {
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::placeholderContractViolated);
    }
}

bool PrivacyPlaceholderManifest::containsPlaceholderNamespace(std::string_view text) {
    return !PrivacyPlaceholder::shapedRanges(text).empty();
}

}  // namespace tandrel
