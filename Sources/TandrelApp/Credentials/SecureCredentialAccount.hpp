#pragma once

#include <array>
#include <string_view>

namespace tandrel {

// The slots of the secure credential store, each with its fixed account name there.
enum class SecureCredentialAccount {
    localAPIToken,
    openAIAPIKey,
    openRouterAPIKey,
    customLLMAPIKey,
    chatGPTOAuthTokens,
    corvAccountMnemonic,
    obsoleteGoogleCalendarOAuthTokens,
};

inline constexpr std::array<SecureCredentialAccount, 7> allSecureCredentialAccounts = {
    SecureCredentialAccount::localAPIToken,      SecureCredentialAccount::openAIAPIKey,
    SecureCredentialAccount::openRouterAPIKey,   SecureCredentialAccount::customLLMAPIKey,
    SecureCredentialAccount::chatGPTOAuthTokens, SecureCredentialAccount::corvAccountMnemonic,
    SecureCredentialAccount::obsoleteGoogleCalendarOAuthTokens,
};

// The four accounts that hold settings secrets, in the order every settings loop visits them.
inline constexpr std::array<SecureCredentialAccount, 4> appConfigSecureCredentialAccounts = {
    SecureCredentialAccount::localAPIToken,
    SecureCredentialAccount::openAIAPIKey,
    SecureCredentialAccount::openRouterAPIKey,
    SecureCredentialAccount::customLLMAPIKey,
};

constexpr std::string_view keychainAccountName(SecureCredentialAccount account) {
    switch (account) {
        case SecureCredentialAccount::localAPIToken: return "local-api-token";
        case SecureCredentialAccount::openAIAPIKey: return "openai-api-key";
        case SecureCredentialAccount::openRouterAPIKey: return "openrouter-api-key";
        case SecureCredentialAccount::customLLMAPIKey: return "custom-llm-api-key";
        case SecureCredentialAccount::chatGPTOAuthTokens: return "chatgpt-oauth-token-envelope";
        case SecureCredentialAccount::corvAccountMnemonic: return "corv-account-mnemonic";
        case SecureCredentialAccount::obsoleteGoogleCalendarOAuthTokens: return "google-oauth-token-envelope";
    }
    return "";
}

}  // namespace tandrel
