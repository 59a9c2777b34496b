#pragma once

#include <map>
#include <mutex>

#include "TandrelApp/Credentials/SecureCredentialStoring.hpp"

namespace tandrel {

// The credential store of isolated runs: values live as long as the object. Thread-safe; never throws.
class MemorySecureCredentialStore final : public SecureCredentialStoring {
public:
    std::optional<std::string> read(SecureCredentialAccount account) override;
    void write(std::string_view value, SecureCredentialAccount account) override;
    void remove(SecureCredentialAccount account) override;

private:
    std::mutex lock_;
    std::map<SecureCredentialAccount, std::string> values_;
};

}  // namespace tandrel
