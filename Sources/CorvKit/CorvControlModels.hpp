#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvKit/CorvJSONCoding.hpp"

// The bodies of the control endpoints: health, authorisation state, authorisation.
namespace tandrel {

struct CorvHealth {
    std::string status;
    std::optional<std::string> version;
    // The account served; absent or empty when none is authorised.
    std::optional<std::string> account;
    std::optional<std::string> startedAt;
    std::optional<bool> bootstrapping;

    bool isBootstrapping() const { return bootstrapping.value_or(false); }
    bool isAuthorized() const { return account && !account->empty(); }

    static CorvHealth fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvHealth&) const = default;
};

struct CorvAuthStatus {
    struct Account {
        std::string id;
        // JSON key "default".
        std::optional<bool> isDefault;

        static Account fromJSON(const CorvJSONObjectReader& reader);
        bool operator==(const Account&) const = default;
    };

    bool authorized = false;
    std::optional<std::string> accountId;
    std::optional<std::vector<Account>> accounts;

    static CorvAuthStatus fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvAuthStatus&) const = default;
};

// What POST /auth asks for: restore an account from its recovery phrase (a secret, never logged),
// select a known account, or generate a new one.
class CorvAuthRequest {
public:
    struct Restore {
        std::string mnemonic;
        std::uint32_t index = 0;
        bool operator==(const Restore&) const = default;
    };
    struct Select {
        std::string accountId;
        bool operator==(const Select&) const = default;
    };
    struct Generate {
        bool operator==(const Generate&) const = default;
    };

    static CorvAuthRequest restore(std::string mnemonic, std::uint32_t index = 0) { return CorvAuthRequest(Restore{std::move(mnemonic), index}); }
    static CorvAuthRequest select(std::string accountId) { return CorvAuthRequest(Select{std::move(accountId)}); }
    static CorvAuthRequest generate() { return CorvAuthRequest(Generate{}); }

    const std::variant<Restore, Select, Generate>& value() const { return value_; }

    // Restore: "mnemonic", and "index" only when it is not 0. Select: "accountId". Generate: {}.
    nlohmann::json toJSON() const;
    bool operator==(const CorvAuthRequest&) const = default;

private:
    explicit CorvAuthRequest(std::variant<Restore, Select, Generate> value) : value_(std::move(value)) {}
    std::variant<Restore, Select, Generate> value_;
};

struct CorvAuthResult {
    std::string accountId;
    std::optional<bool> created;
    // The new account's recovery phrase when the server returns one; a secret.
    std::optional<std::string> mnemonic;

    static CorvAuthResult fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvAuthResult&) const = default;
};

}  // namespace tandrel
