#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "TandrelApp/Credentials/LocalAPICredentialPolicy.hpp"
#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreFactory.hpp"
#include "TandrelApp/Credentials/SystemSecureCredentialStore.hpp"

namespace tandrel {
namespace {

// Runs `check` in a child process (for process-wide settings such as the isolation root, which is
// fixed on first use) and returns its exit status: 0 when every expectation held.
int exitStatusOfChild(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        int status = 1;
        try {
            status = check();
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(MemorySecureCredentialStore, ReadsWritesAndRemoves) {
    MemorySecureCredentialStore store;
    EXPECT_EQ(store.read(SecureCredentialAccount::openAIAPIKey), std::nullopt);
    store.remove(SecureCredentialAccount::openAIAPIKey);
    store.write("sk-1", SecureCredentialAccount::openAIAPIKey);
    store.write("sk-2", SecureCredentialAccount::openAIAPIKey);
    EXPECT_EQ(store.read(SecureCredentialAccount::openAIAPIKey), "sk-2");
    EXPECT_EQ(store.read(SecureCredentialAccount::openRouterAPIKey), std::nullopt);
    store.remove(SecureCredentialAccount::openAIAPIKey);
    EXPECT_EQ(store.read(SecureCredentialAccount::openAIAPIKey), std::nullopt);
}

TEST(SecureCredentialStoreFactory, UnderTestIsolationEachStoreIsItsOwnMemory) {
    EXPECT_EQ(exitStatusOfChild([] {
                  ::setenv("TANDREL_TEST_ISOLATION", "1", 1);
                  const auto first = SecureCredentialStoreFactory::applicationDefault();
                  const auto second = SecureCredentialStoreFactory::applicationDefault();
                  if (dynamic_cast<MemorySecureCredentialStore*>(first.get()) == nullptr) {
                      return 3;
                  }
                  first->write("token", SecureCredentialAccount::localAPIToken);
                  return second->read(SecureCredentialAccount::localAPIToken).has_value() ? 4 : 0;
              }),
              0);
}

TEST(SecureCredentialStoreFactory, WithoutASecretServiceOperationsFailAsUnavailable) {
    EXPECT_EQ(exitStatusOfChild([] {
                  ::unsetenv("TANDREL_TEST_ISOLATION");
                  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velloro-test-bus", 1);
                  const auto store = SecureCredentialStoreFactory::applicationDefault();
                  const auto* system = dynamic_cast<SystemSecureCredentialStore*>(store.get());
                  if (system == nullptr || system->service() != "com.halvix.velloro.secure-credentials") {
                      return 3;
                  }
                  int failures = 0;
                  const std::function<void()> operations[] = {
                      [&] { store->read(SecureCredentialAccount::openAIAPIKey); },
                      [&] { store->write("sk", SecureCredentialAccount::openAIAPIKey); },
                      [&] { store->remove(SecureCredentialAccount::openAIAPIKey); },
                  };
                  for (const auto& operation : operations) {
                      try {
                          operation();
                      } catch (const SecureCredentialStoreError& error) {
                          failures += error.errorCase() == SecureCredentialStoreError::Case::unavailable ? 1 : 0;
                      }
                  }
                  return failures == 3 ? 0 : 5;
              }),
              0);
}

TEST(LocalAPICredentialPolicy, ActionFollowsAvailabilityAndToken) {
    using A = SecureCredentialAvailability;
    using Action = LocalAPICredentialAction;
    struct Case {
        const char* token;
        A availability;
        Action action;
    };
    for (const Case& c : {Case{"t", A::available, Action::useStored}, Case{"", A::available, Action::blocked},
                          Case{"", A::missing, Action::generate}, Case{"t", A::missing, Action::generate},
                          Case{"t", A::unavailable, Action::blocked}, Case{"t", A::corrupt, Action::blocked},
                          Case{"t", A::migrationPending, Action::blocked}, Case{"", A::unavailable, Action::blocked}}) {
        EXPECT_EQ(LocalAPICredentialPolicy::action(c.token, c.availability), c.action) << name(c.availability) << c.token;
    }
}

TEST(LocalAPICredentialPolicy, TokensAreUrlSafeBase64WithoutPadding) {
    const std::string token = LocalAPICredentialPolicy::generateToken(32);
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    EXPECT_NE(token, LocalAPICredentialPolicy::generateToken(32));
    EXPECT_EQ(LocalAPICredentialPolicy::generateToken(0), "");
    EXPECT_EQ(LocalAPICredentialPolicy::generateToken(1).size(), 2u);
}

}  // namespace
}  // namespace tandrel
