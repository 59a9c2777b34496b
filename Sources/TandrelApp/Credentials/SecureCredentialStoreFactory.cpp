#include "TandrelApp/Credentials/SecureCredentialStoreFactory.hpp"

#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelApp/Credentials/SystemSecureCredentialStore.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

std::shared_ptr<SecureCredentialStoring> SecureCredentialStoreFactory::applicationDefault() {
    if (AppPaths::testIsolationRootURL()) {
        return std::make_shared<MemorySecureCredentialStore>();
    }
    return std::make_shared<SystemSecureCredentialStore>(std::string(applicationService));
}

}  // namespace tandrel
