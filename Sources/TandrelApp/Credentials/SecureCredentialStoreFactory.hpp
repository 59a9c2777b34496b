#pragma once

#include <memory>
#include <string_view>

#include "TandrelApp/Credentials/SecureCredentialStoring.hpp"

namespace tandrel {

// Picks the credential store of this run.
class SecureCredentialStoreFactory {
public:
    // The service name under which all items of this installation live.
    static constexpr std::string_view applicationService = "com.halvix.velloro.secure-credentials";

    // Under test isolation a new, empty in-memory store (two calls never share values and nothing
    // reaches the user's keyring); otherwise a Secret Service store for `applicationService`.
    static std::shared_ptr<SecureCredentialStoring> applicationDefault();
};

}  // namespace tandrel
