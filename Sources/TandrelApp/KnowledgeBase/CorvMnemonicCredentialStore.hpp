#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CorvKit/CorvSidecarSupervisor.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoring.hpp"

namespace tandrel {

// The knowledge-base account's recovery phrase in its slot of the secure credential store. The
// store's failures reach the caller unchanged.
class CorvMnemonicCredentialStore final : public CorvMnemonicStoring {
public:
    explicit CorvMnemonicCredentialStore(std::shared_ptr<SecureCredentialStoring> store) : store_(std::move(store)) {}

    std::optional<std::string> loadMnemonic() override;
    void saveMnemonic(const std::string& mnemonic) override;

private:
    std::shared_ptr<SecureCredentialStoring> store_;
};

}  // namespace tandrel
