#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

enum class PrivacyPlaceholderValidationMode {
    exactSequence,  // the answer holds exactly the manifest's placeholders, in order
    exactMultiset,  // the same placeholders, each as often, in any order
};

// The placeholders one projection produced, in the order they appear in its fields. Plain value.
struct PrivacyPlaceholderManifest {
    std::string sessionNonce;
    std::vector<std::string> placeholders;

    bool operator==(const PrivacyPlaceholderManifest&) const = default;

    // Compares the session's placeholders in `answer` with the manifest's. Throws
    // CloudEgressPrivacyError::placeholderContractViolated on a mismatch, and on anything in the
    // answer shaped like a placeholder that is not one of this session.
    void validate(std::string_view answer, PrivacyPlaceholderValidationMode mode) const;

    // True when `text` holds anything shaped like a privacy placeholder, of any session.
    static bool containsPlaceholderNamespace(std::string_view text);
};

}  // namespace tandrel
