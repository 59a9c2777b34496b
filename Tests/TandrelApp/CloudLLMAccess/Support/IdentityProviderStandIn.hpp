#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tandrel::testing {

// An OAuth authorisation server of our own on 127.0.0.1: "/oauth/authorize" redirects the browser
// to the redirect address with a fresh code (or an access_denied report), "/oauth/token" exchanges
// a code against its PKCE verifier and refreshes tokens. Access tokens are JSON Web Tokens naming
// `accountId`. Thread-safe.
class IdentityProviderStandIn {
public:
    IdentityProviderStandIn();
    ~IdentityProviderStandIn();
    IdentityProviderStandIn(const IdentityProviderStandIn&) = delete;
    IdentityProviderStandIn& operator=(const IdentityProviderStandIn&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseURL() const;

    std::string accountId = "account-42";
    std::string clientID = "app_Tq4WnRb8LsKd2YhVx6JpGc3F";
    std::atomic<bool> denyAccess{false};
    // The token endpoint answers this status (with a redirect to "/elsewhere" for 3xx) instead.
    std::atomic<int> tokenStatusOverride{0};
    // Each refresh waits this long before it answers.
    std::atomic<std::chrono::milliseconds> refreshDelay{std::chrono::milliseconds(0)};
    // A refresh answer carries no refresh_token (the old one stays valid).
    std::atomic<bool> keepRefreshToken{false};

    std::size_t authorizationCount() const { return authorizations_; }
    std::size_t exchangeCount() const { return exchanges_; }
    std::size_t refreshCount() const { return refreshes_; }
    std::size_t elsewhereCount() const { return elsewhere_; }
    // The last authorisation request's query items.
    std::map<std::string, std::string> lastAuthorization() const;
    std::string lastAccessToken() const;
    std::string lastRefreshToken() const;

    static std::string jsonWebToken(const std::string& payloadJSON);

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> lastAuthorization_;
    // code -> (challenge, redirect address)
    std::map<std::string, std::pair<std::string, std::string>> codes_;
    std::string lastAccessToken_;
    std::string lastRefreshToken_;
    std::atomic<std::size_t> authorizations_{0};
    std::atomic<std::size_t> exchanges_{0};
    std::atomic<std::size_t> refreshes_{0};
    std::atomic<std::size_t> elsewhere_{0};
    std::size_t issued_ = 0;
};

}  // namespace tandrel::testing
