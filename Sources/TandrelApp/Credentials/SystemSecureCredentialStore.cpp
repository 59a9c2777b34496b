#include "TandrelApp/Credentials/SystemSecureCredentialStore.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

// Items are matched by these two attributes only (plus the schema name that libsecret adds).
const SecretSchema* credentialSchema() {
    static const SecretSchema schema = {
        "com.pavik.tandrel.SecureCredential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// The error of a failed call: the Secret Service's error code as the status.
[[noreturn]] void throwUnavailable(GError* rawError) {
    const std::unique_ptr<GError, GErrorDeleter> error(rawError);
    throw SecureCredentialStoreError::unavailable(static_cast<std::int32_t>(error ? error->code : -1));
}

}  // namespace

SystemSecureCredentialStore::SystemSecureCredentialStore(std::string service) : service_(std::move(service)) {}

std::optional<std::string> SystemSecureCredentialStore::read(SecureCredentialAccount account) {
    const std::string accountName(keychainAccountName(account));
    GError* error = nullptr;
    const std::unique_ptr<SecretValue, SecretValueDeleter> value(secret_password_lookup_binary_sync(
        credentialSchema(), nullptr, &error, "service", service_.c_str(), "account", accountName.c_str(), nullptr));
    if (error != nullptr) {
        throwUnavailable(error);
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes == nullptr ? "" : std::string(bytes, length));
    if (bytes == nullptr || !isValidUTF8(text)) {
        throw SecureCredentialStoreError::corrupt();
    }
    return text;
}

void SystemSecureCredentialStore::write(std::string_view value, SecureCredentialAccount account) {
    const std::string accountName(keychainAccountName(account));
    // The label is what keyring managers show; it never holds the secret.
    const std::string label = "Velloro credential (" + accountName + ")";
    const std::unique_ptr<SecretValue, SecretValueDeleter> secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_binary_sync(credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(),
                                          nullptr, &error, "service", service_.c_str(), "account", accountName.c_str(), nullptr);
    if (error != nullptr || !stored) {
        throwUnavailable(error);
    }
    if (read(account) != std::optional<std::string>(std::string(value))) {
        throw SecureCredentialStoreError::verificationFailed();
    }
}

void SystemSecureCredentialStore::remove(SecureCredentialAccount account) {
    const std::string accountName(keychainAccountName(account));
    GError* error = nullptr;
    // Returns false without an error when there was nothing to delete, which counts as success.
    secret_password_clear_sync(credentialSchema(), nullptr, &error, "service", service_.c_str(), "account",
                               accountName.c_str(), nullptr);
    if (error != nullptr) {
        throwUnavailable(error);
    }
    if (read(account).has_value()) {
        throw SecureCredentialStoreError::verificationFailed();
    }
}

}  // namespace tandrel
