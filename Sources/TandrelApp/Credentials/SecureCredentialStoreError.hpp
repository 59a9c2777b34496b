#pragma once

#include <cstdint>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The error of every credential store operation.
class SecureCredentialStoreError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.SecureCredentialStoreError";
    enum class Case { unavailable, corrupt, verificationFailed };

    // The store refused or could not be reached; `status` is the store's own error code.
    static SecureCredentialStoreError unavailable(std::int32_t status);
    // The store returned something that is not UTF-8 text.
    static SecureCredentialStoreError corrupt();
    // A read-back after a write or delete did not show the expected result.
    static SecureCredentialStoreError verificationFailed();

    Case errorCase() const noexcept { return case_; }
    std::int32_t status() const noexcept { return status_; }

    bool operator==(const SecureCredentialStoreError& other) const {
        return case_ == other.case_ && status_ == other.status_;
    }

private:
    SecureCredentialStoreError(Case errorCase, std::int32_t status, std::string description);
    Case case_;
    std::int32_t status_;
};

}  // namespace tandrel
