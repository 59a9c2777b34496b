#pragma once

#include <optional>
#include <string>

namespace tandrel {

// The per-value items that earlier versions kept in a keyring of their own, read once and removed.
// Operations throw SecureCredentialStoreError.
class ChatGPTLegacyTokenStoring {
public:
    virtual ~ChatGPTLegacyTokenStoring() = default;
    virtual std::optional<std::string> read(const std::string& account) = 0;
    // Removes the item and confirms that it is gone.
    virtual void remove(const std::string& account) = 0;
};

// No earlier version kept such items on this platform: the source that holds nothing.
class NoopChatGPTLegacyTokenStore final : public ChatGPTLegacyTokenStoring {
public:
    std::optional<std::string> read(const std::string&) override { return std::nullopt; }
    void remove(const std::string&) override {}
};

}  // namespace tandrel
