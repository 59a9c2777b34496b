#pragma once

#include <cstddef>

#include "PrivacyFilterKit/PrivacyLabel.hpp"

namespace tandrel {

// Detected personal data: a half-open byte range of a UTF-8 text.
struct PrivacyFilterSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    PrivacyLabel label = PrivacyLabel::privatePerson;

    bool operator==(const PrivacyFilterSpan&) const = default;
};

}  // namespace tandrel
