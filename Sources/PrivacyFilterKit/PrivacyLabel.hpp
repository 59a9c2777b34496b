#pragma once

#include <optional>
#include <set>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// A kind of personal data the privacy filter finds; its raw value is the model's category name.
enum class PrivacyLabel { accountNumber, privateAddress, privateEmail, privatePerson, privatePhone, privateURL, privateDate, secret };

template <>
struct RawValueCases<PrivacyLabel> {
    static constexpr RawValueTable<PrivacyLabel, 8> table{{
        {PrivacyLabel::accountNumber, "account_number"},
        {PrivacyLabel::privateAddress, "private_address"},
        {PrivacyLabel::privateEmail, "private_email"},
        {PrivacyLabel::privatePerson, "private_person"},
        {PrivacyLabel::privatePhone, "private_phone"},
        {PrivacyLabel::privateURL, "private_url"},
        {PrivacyLabel::privateDate, "private_date"},
        {PrivacyLabel::secret, "secret"},
    }};
};

template <>
constexpr std::optional<PrivacyLabel> fromRawValue<PrivacyLabel>(std::string_view raw) {
    return caseWithRawValue<PrivacyLabel>(raw);
}

inline constexpr auto allPrivacyLabelCases = allCases<PrivacyLabel>();

inline std::set<PrivacyLabel> allPrivacyLabels() { return {allPrivacyLabelCases.begin(), allPrivacyLabelCases.end()}; }

// The labels whose values may be put back into text that stays on this machine but may be sent
// on later (notes): everything except account numbers and secrets.
inline std::set<PrivacyLabel> restorableIntoNotesPrivacyLabels() {
    return {PrivacyLabel::privateAddress, PrivacyLabel::privateEmail, PrivacyLabel::privatePerson,
            PrivacyLabel::privatePhone,   PrivacyLabel::privateURL,   PrivacyLabel::privateDate};
}

}  // namespace tandrel
