#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <ctime>

#include "IdentityProviderStandIn.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthSupport.hpp"

namespace tandrel {
namespace {

using Json = nlohmann::json;

bool isBase64URLText(const std::string& text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

TEST(OAuthSecurity, PKCEPairsAreFreshS256Pairs) {
    const OAuthSecurity::PKCEPair first = OAuthSecurity::generatePKCE();
    const OAuthSecurity::PKCEPair second = OAuthSecurity::generatePKCE();
    for (const auto* pair : {&first, &second}) {
        EXPECT_EQ(pair->verifier.size(), 43u);
        EXPECT_EQ(pair->challenge.size(), 43u);
        EXPECT_TRUE(isBase64URLText(pair->verifier));
        EXPECT_TRUE(isBase64URLText(pair->challenge));
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(pair->verifier.data()), pair->verifier.size(), digest);
        EXPECT_EQ(pair->challenge, base64URLText(std::string(reinterpret_cast<const char*>(digest), sizeof digest)));
    }
    EXPECT_NE(first.verifier, second.verifier);
    // RFC 7636 appendix B: the verifier's S256 challenge.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    EXPECT_EQ(base64URLText(std::string(reinterpret_cast<const char*>(digest), sizeof digest)),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthFormURLEncoder, SortsPairsAndEscapesEveryReservedByte) {
    EXPECT_EQ(OAuthFormURLEncoder::encode({{"b", "2"}, {"a", "x y"}, {"a", "1"}}), "a=1&a=x+y&b=2");
    EXPECT_EQ(OAuthFormURLEncoder::encode({}), "");
    EXPECT_EQ(OAuthFormURLEncoder::escape("a+b/c=d~e"), "a%2Bb%2Fc%3Dd~e");
    EXPECT_EQ(OAuthFormURLEncoder::escape("&"), "%26");
    EXPECT_EQ(OAuthFormURLEncoder::escape("\xC3\xA9"), "%C3%A9");
    EXPECT_EQ(OAuthFormURLEncoder::escape(""), "");
    EXPECT_EQ(OAuthFormURLEncoder::encode({{"grant_type", "authorization_code"}, {"client_id", "c"}, {"code", "k"},
                                           {"redirect_uri", "http://localhost:1455/auth/callback"}, {"code_verifier", "v"}}),
              "client_id=c&code=k&code_verifier=v&grant_type=authorization_code&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback");
}

TEST(OAuthTokenResponseValidator, AcceptsOnlyTheTokenEndpointItself) {
    const std::string expected = "https://auth.example.com/oauth/token";
    struct Case {
        std::optional<std::string> response;
        bool matches;
    };
    const Case cases[] = {
        {"https://auth.example.com/oauth/token", true},
        {"HTTPS://AUTH.Example.com/oauth/token", true},
        {"https://auth.example.com:443/oauth/token", true},
        {"https://auth.example.com/oauth/token/", false},
        {"https://auth.example.com/oauth/token?x=1", false},
        {"https://auth.example.com:8443/oauth/token", false},
        {"https://auth.example.com/oauth/token#part", false},
        {"https://user:secret@auth.example.com/oauth/token", false},
        {"http://auth.example.com/oauth/token", false},
        {"https://other.example.com/oauth/token", false},
        {"https://auth.example.com/OAuth/token", false},
        {std::nullopt, false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(OAuthTokenResponseValidator::matches(expected, entry.response), entry.matches)
            << entry.response.value_or("(none)");
    }
    EXPECT_TRUE(OAuthTokenResponseValidator::matches("http://127.0.0.1/x", std::string("http://127.0.0.1:80/x")));
    EXPECT_EQ(OAuthTokenResponseValidator::effectivePort("https://a.example"), 443);
    EXPECT_EQ(OAuthTokenResponseValidator::effectivePort("http://a.example"), 80);
    EXPECT_EQ(OAuthTokenResponseValidator::effectivePort("//a.example/x"), 80);
    EXPECT_EQ(OAuthTokenResponseValidator::effectivePort("https://a.example:8443"), 8443);
}

TEST(OAuthTokenResponseDecoder, ReadsTokenFieldsByTheirRules) {
    const double now = 1'000'000;
    EXPECT_EQ(OAuthTokenResponseDecoder::expiresAtMilliseconds(Json::object(), now), (now + 3600) * 1000);
    EXPECT_EQ(OAuthTokenResponseDecoder::expiresAtMilliseconds(Json{{"expires_in", 60.5}}, now), (now + 60.5) * 1000);
    for (const Json& unusable : {Json(0), Json(-5), Json(true), Json("60"), Json(nullptr), Json::array()}) {
        EXPECT_FALSE(OAuthTokenResponseDecoder::expiresAtMilliseconds(Json{{"expires_in", unusable}}, now)) << unusable.dump();
    }
    EXPECT_EQ(OAuthTokenResponseDecoder::requiredNonEmptyString("access_token", Json{{"access_token", "t"}}), "t");
    for (const Json& unusable : {Json(""), Json(1), Json(nullptr)}) {
        EXPECT_FALSE(OAuthTokenResponseDecoder::requiredNonEmptyString("access_token", Json{{"access_token", unusable}}));
    }
    EXPECT_FALSE(OAuthTokenResponseDecoder::requiredNonEmptyString("access_token", Json::object()));
    EXPECT_EQ(OAuthTokenResponseDecoder::replacementRefreshToken(Json::object(), "old"), "old");
    EXPECT_EQ(OAuthTokenResponseDecoder::replacementRefreshToken(Json{{"refresh_token", "new"}}, "old"), "new");
    EXPECT_FALSE(OAuthTokenResponseDecoder::replacementRefreshToken(Json{{"refresh_token", ""}}, "old"));
    EXPECT_FALSE(OAuthTokenResponseDecoder::replacementRefreshToken(Json{{"refresh_token", nullptr}}, "old"));
}

TEST(EphemeralOAuthTokenTransport, ReturnsARedirectAsItIsWithoutFollowingIt) {
    testing::IdentityProviderStandIn provider;
    provider.tokenStatusOverride = 302;
    const std::string endpoint = provider.baseURL() + "/oauth/token";
    platform::HttpRequest request(endpoint);
    request.body = "grant_type=refresh_token";
    request.headers.emplace_back("Cache-Control", "max-age=60");
    EphemeralOAuthTokenTransport transport;
    const platform::HttpExchange answer = transport.data(request, endpoint, {});
    EXPECT_EQ(answer.response.statusCode, 302);
    EXPECT_EQ(answer.header("location"), "/elsewhere");
    EXPECT_EQ(provider.elsewhereCount(), 0u);
}

TEST(EphemeralOAuthTokenTransport, RefusesAnAnswerFromAnotherAddress) {
    testing::IdentityProviderStandIn provider;
    platform::HttpRequest request(provider.baseURL() + "/elsewhere");
    EphemeralOAuthTokenTransport transport;
    try {
        transport.data(request, provider.baseURL() + "/oauth/token", {});
        FAIL() << "an answer from another path was accepted";
    } catch (const OAuthSupportError& error) {
        EXPECT_EQ(error.errorCase(), OAuthSupportError::Case::responseURLMismatch);
    }
}

}  // namespace
}  // namespace tandrel
