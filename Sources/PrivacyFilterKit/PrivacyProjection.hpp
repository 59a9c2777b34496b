#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PrivacyFilterKit/CloudEgressPrivacyField.hpp"
#include "PrivacyFilterKit/ProjectedPrivacyField.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholderManifest.hpp"

namespace tandrel {

// What ties a dispatch permit to the one projection it was made from: a fresh id, the session's
// nonce and the projected fields' ids in order.
struct PrivacyProjectionReceipt {
    std::string receiptID;
    std::string sessionNonce;
    std::vector<std::string> fieldIDs;

    bool operator==(const PrivacyProjectionReceipt&) const = default;
};

// The projected fields of one projection, their receipt and the placeholders they hold. Plain value.
struct PrivacyProjection {
    std::vector<ProjectedPrivacyField> fields;
    PrivacyProjectionReceipt receipt;
    PrivacyPlaceholderManifest placeholderManifest;

    // The projected field with that id, or none.
    std::optional<ProjectedPrivacyField> field(std::string_view id) const;
};

}  // namespace tandrel
