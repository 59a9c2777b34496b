#include "IdentityProviderStandIn.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

namespace tandrel::testing {
namespace {

std::string base64URL(const std::string& bytes) {
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    std::string text;
    for (const char character : encoded) {
        if (character == '+') {
            text.push_back('-');
        } else if (character == '/') {
            text.push_back('_');
        } else if (character != '=') {
            text.push_back(character);
        }
    }
    return text;
}

std::string s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64URL(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace

std::string IdentityProviderStandIn::jsonWebToken(const std::string& payloadJSON) {
    return base64URL(R"({"alg":"none","typ":"JWT"})") + "." + base64URL(payloadJSON) + ".signature";
}

IdentityProviderStandIn::IdentityProviderStandIn() : server_(std::make_unique<httplib::Server>()) {
    server_->Get("/oauth/authorize", [this](const httplib::Request& request, httplib::Response& response) {
        ++authorizations_;
        std::map<std::string, std::string> items;
        for (const auto& [name, value] : request.params) {
            items[name] = value;
        }
        const std::string redirect = items["redirect_uri"];
        std::string location = redirect + "?state=" + httplib::detail::encode_query_param(items["state"]);
        {
            std::lock_guard lock(mutex_);
            lastAuthorization_ = items;
            if (!denyAccess) {
                const std::string code = "code-" + std::to_string(++issued_);
                codes_[code] = {items["code_challenge"], redirect};
                location += "&code=" + code;
            } else {
                location += "&error=access_denied";
            }
        }
        response.status = 302;
        response.set_header("Location", location);
    });
    server_->Get("/elsewhere", [this](const httplib::Request&, httplib::Response& response) {
        ++elsewhere_;
        response.set_content(R"({"access_token":"a","refresh_token":"r"})", "application/json");
    });
    server_->Post("/oauth/token", [this](const httplib::Request& request, httplib::Response& response) {
        if (const int status = tokenStatusOverride; status != 0) {
            response.status = status;
            if (status >= 300 && status < 400) {
                response.set_header("Location", "/elsewhere");
            }
            response.set_content(R"({"error":"refused"})", "application/json");
            return;
        }
        httplib::Params form;
        httplib::detail::parse_query_text(request.body, form);
        const auto param = [&form](const char* name) -> std::string {
            const auto found = form.find(name);
            return found == form.end() ? "" : found->second;
        };
        if (param("client_id") != clientID) {
            response.status = 401;
            return;
        }
        nlohmann::json answer;
        std::lock_guard lock(mutex_);
        if (param("grant_type") == "authorization_code") {
            ++exchanges_;
            const auto found = codes_.find(param("code"));
            if (found == codes_.end() || s256(param("code_verifier")) != found->second.first ||
                param("redirect_uri") != found->second.second) {
                response.status = 400;
                response.set_content(R"({"error":"invalid_grant"})", "application/json");
                return;
            }
            codes_.erase(found);
        } else if (param("grant_type") == "refresh_token") {
            ++refreshes_;
            if (param("refresh_token") != lastRefreshToken_) {
                response.status = 400;
                return;
            }
            mutex_.unlock();
            std::this_thread::sleep_for(refreshDelay.load());
            mutex_.lock();
        } else {
            response.status = 400;
            return;
        }
        ++issued_;
        lastAccessToken_ = jsonWebToken(R"({"chatgpt_account_id":")" + accountId + R"(","n":)" + std::to_string(issued_) + "}");
        answer["access_token"] = lastAccessToken_;
        answer["expires_in"] = 3600;
        if (param("grant_type") == "authorization_code" || !keepRefreshToken) {
            lastRefreshToken_ = "refresh-" + std::to_string(issued_);
            answer["refresh_token"] = lastRefreshToken_;
        }
        response.set_content(answer.dump(), "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

IdentityProviderStandIn::~IdentityProviderStandIn() {
    server_->stop();
    thread_.join();
}

std::string IdentityProviderStandIn::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::map<std::string, std::string> IdentityProviderStandIn::lastAuthorization() const {
    std::lock_guard lock(mutex_);
    return lastAuthorization_;
}

std::string IdentityProviderStandIn::lastAccessToken() const {
    std::lock_guard lock(mutex_);
    return lastAccessToken_;
}

std::string IdentityProviderStandIn::lastRefreshToken() const {
    std::lock_guard lock(mutex_);
    return lastRefreshToken_;
}

}  // namespace tandrel::testing
