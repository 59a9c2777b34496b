#include "TandrelApp/KnowledgeBase/CorvMnemonicCredentialStore.hpp"

namespace tandrel {

std::optional<std::string> CorvMnemonicCredentialStore::loadMnemonic() {
    return store_->read(SecureCredentialAccount::corvAccountMnemonic);
}

void CorvMnemonicCredentialStore::saveMnemonic(const std::string& mnemonic) {
    store_->write(mnemonic, SecureCredentialAccount::corvAccountMnemonic);
}

}  // namespace tandrel
