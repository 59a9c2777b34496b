#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"

namespace tandrel {

std::optional<std::string> MemorySecureCredentialStore::read(SecureCredentialAccount account) {
    std::lock_guard guard(lock_);
    const auto found = values_.find(account);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void MemorySecureCredentialStore::write(std::string_view value, SecureCredentialAccount account) {
    std::lock_guard guard(lock_);
    values_[account] = std::string(value);
}

void MemorySecureCredentialStore::remove(SecureCredentialAccount account) {
    std::lock_guard guard(lock_);
    values_.erase(account);
}

}  // namespace tandrel
