#pragma once

#include <string>

#include "TandrelApp/Credentials/SecureCredentialStoring.hpp"

namespace tandrel {

// The credential store of the user's session: the Secret Service (GNOME Keyring, KWallet and the
// like) through libsecret. Each account is one item in the default ("login") collection whose
// attributes are the store's `service` and the account name; its secret is the UTF-8 text. When no
// Secret Service can be reached every operation throws `unavailable`; nothing falls back to memory.
// No lock of its own: each operation is a few Secret Service calls, safe from any thread, that are
// not atomic together; callers that need a consistent view serialise themselves.
class SystemSecureCredentialStore final : public SecureCredentialStoring {
public:
    explicit SystemSecureCredentialStore(std::string service);

    const std::string& service() const noexcept { return service_; }

    // Nothing when there is no item; `corrupt` when the secret is not UTF-8 text.
    std::optional<std::string> read(SecureCredentialAccount account) override;
    // Stores (replacing any item of the account), then reads back; a different read-back throws
    // `verificationFailed`, a failed read-back its own error.
    void write(std::string_view value, SecureCredentialAccount account) override;
    // Deletes the account's items, then reads back; an item still there throws `verificationFailed`.
    void remove(SecureCredentialAccount account) override;

private:
    std::string service_;
};

}  // namespace tandrel
