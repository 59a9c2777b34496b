#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TandrelApp/Credentials/SecureCredentialAccount.hpp"

namespace tandrel {

// Where secrets live, keyed by account. Holders share one object; every operation throws
// SecureCredentialStoreError on failure.
class SecureCredentialStoring {
public:
    virtual ~SecureCredentialStoring() = default;

    // The stored text, or nothing when the account has no item.
    virtual std::optional<std::string> read(SecureCredentialAccount account) = 0;
    // Stores or replaces the account's text.
    virtual void write(std::string_view value, SecureCredentialAccount account) = 0;
    // Removes the account's item; removing an account without one succeeds.
    virtual void remove(SecureCredentialAccount account) = 0;
};

}  // namespace tandrel
