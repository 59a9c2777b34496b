#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/LocalAPI/LocalAPIFoldedLike.hpp"
#include "TandrelApp/LocalAPI/LocalAPIRequestParsing.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"

namespace tandrel {
namespace {

TEST(LocalAPIRequestTest, ReadsTheDeclaredContentLength) {
    struct Case {
        const char* name;
        std::string head;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"declared", "POST / HTTP/1.1\r\nContent-Length: 12", 12},
        {"any letter case and spaces", "POST / HTTP/1.1\r\ncontent-LENGTH :  7 ", 7},
        {"a leading plus", "POST / HTTP/1.1\r\nContent-Length: +5", 5},
        {"negative", "POST / HTTP/1.1\r\nContent-Length: -5", 0},
        {"not a number", "POST / HTTP/1.1\r\nContent-Length: ten", 0},
        {"missing", "POST / HTTP/1.1\r\nHost: x", 0},
        {"the first of two wins", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 9", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalAPIServer::contentLength(c.head), c.expected) << c.name;
    }
}

TEST(LocalAPIRequestTest, AcceptsOnlyTheConfiguredBearerToken) {
    const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
    struct Case {
        const char* name;
        std::map<std::string, std::string> headers;
        std::string expected;
        bool authorized;
    };
    const Case cases[] = {
        {"exact", {{"authorization", "Bearer " + token}}, token, true},
        {"scheme in capitals", {{"authorization", "BEARER " + token}}, token, true},
        {"trailing spaces", {{"authorization", "Bearer " + token + "   "}}, token, true},
        {"differs only in letter case", {{"authorization", "Bearer " + std::string("a") + token.substr(1)}}, token, false},
        {"same length, other token", {{"authorization", "Bearer " + std::string(token.size(), 'x')}}, token, false},
        {"prefix of the token", {{"authorization", "Bearer " + token.substr(0, 20)}}, token, false},
        {"another scheme", {{"authorization", "Basic " + token}}, token, false},
        {"no header", {{"host", "127.0.0.1"}}, token, false},
        {"no headers at all", {}, token, false},
        {"empty configured token", {{"authorization", "Bearer "}}, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalAPIServer::isAuthorized(c.headers, c.expected), c.authorized) << c.name;
    }
}

TEST(LocalAPIRequestTest, ParsesTheRequestLineHeadersAndQuery) {
    const auto parsed = parseLocalAPIHead("get /v1/search?q=a%20b&type&limit=&x=1+2&q=second HTTP/1.1\r\n"
                                          "Authorization:  Bearer t \r\nX-A: 1\r\nx-a: 2\r\nno colon line");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->method, "GET");
    EXPECT_EQ(parsed->path, "/v1/search");
    const LocalAPIQueryItems expectedQuery = {
        {"q", "a b"}, {"type", std::nullopt}, {"limit", ""}, {"x", "1+2"}, {"q", "second"}};
    EXPECT_EQ(parsed->query, expectedQuery);
    EXPECT_EQ(parsed->headers.at("authorization"), "Bearer t");
    EXPECT_EQ(parsed->headers.at("x-a"), "2");
    EXPECT_EQ(parsed->headers.size(), 2u);

    EXPECT_FALSE(parseLocalAPIHead("GET"));
    EXPECT_FALSE(parseLocalAPIHead(""));
    EXPECT_EQ(LocalAPIServer::requestPath("GET /llms.txt?x=1 HTTP/1.1"), "/llms.txt");
    EXPECT_EQ(LocalAPIServer::requestPath("GET"), "");
    EXPECT_EQ(LocalAPIServer::requestPath("GET /v1/meetings/%31 HTTP/1.1"), "/v1/meetings/1");
}

// A target is a path and a query: leading slashes are the path's own, never a host name in front
// of another path ("//x/v1/meetings" is not "/v1/meetings").
TEST(LocalAPIRequestTest, ATargetOfLeadingSlashesKeepsThemInItsPath) {
    struct Case {
        std::string target;
        std::string path;
        LocalAPIQueryItems query;
    };
    const std::vector<Case> cases{
        {"//evil/v1/meetings?limit=1", "//evil/v1/meetings", {{"limit", "1"}}},
        {"///v1/health", "///v1/health", {}},
        {"//", "//", {}},
        {"/v1//meetings", "/v1//meetings", {}},
        {"http://127.0.0.1:8737/v1/meetings?q=a", "/v1/meetings", {{"q", "a"}}},
    };
    for (const Case& c : cases) {
        const LocalAPIParsedTarget parsed = parseLocalAPITarget(c.target);
        EXPECT_EQ(parsed.path, c.path) << c.target;
        EXPECT_EQ(parsed.query, c.query) << c.target;
    }
}

TEST(LocalAPIRequestTest, ReadsQueryIntegersWithinTheirBounds) {
    struct Case {
        const char* name;
        LocalAPIQueryItems query;
        std::int64_t limit;
        std::int64_t offset;
        std::optional<std::int64_t> folder;
    };
    const Case cases[] = {
        {"missing", {}, 50, 0, std::nullopt},
        {"zero and negative", {{"limit", "0"}, {"offset", "-4"}, {"folder_id", "-3"}}, 1, 0, -3},
        {"beyond the maximum", {{"limit", "100000"}, {"offset", "+7"}, {"folder_id", "12"}}, 500, 7, 12},
        {"not numbers", {{"limit", "ten"}, {"offset", "x"}, {"folder_id", "1x"}}, 50, 0, std::nullopt},
        {"empty and valueless", {{"limit", ""}, {"offset", std::nullopt}}, 50, 0, std::nullopt},
        {"the first item wins", {{"limit", "3"}, {"limit", "9"}}, 3, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalAPIServer::intValue(c.query, "limit", 50, 500), c.limit) << c.name;
        EXPECT_EQ(LocalAPIServer::nonNegativeIntValue(c.query, "offset"), c.offset) << c.name;
        EXPECT_EQ(LocalAPIServer::int64Value(c.query, "folder_id"), c.folder) << c.name;
    }
}

TEST(LocalAPIRequestTest, FramesResponsesWithLengthCharsetAndClose) {
    EXPECT_EQ(LocalAPIServer::httpResponse(404, "application/json", "{}", {{"X-Total-Count", "3"}}),
              "HTTP/1.1 404 Not Found\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 2\r\n"
              "X-Total-Count: 3\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(LocalAPIServer::httpResponse(418, "text/plain", "").substr(0, 20), "HTTP/1.1 418 Error\r\n");
    const std::string unavailable =
        LocalAPIServer::jsonResponse(503, {{"error", "database unavailable"}, {"reason", "database_unavailable"}});
    EXPECT_TRUE(unavailable.ends_with("\r\n\r\n{\"error\":\"database unavailable\",\"reason\":\"database_unavailable\"}"));
}

TEST(LocalAPIRequestTest, ReadsChatRequests) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<LocalAPIServer::ChatRequest> expected;
    };
    const Case cases[] = {
        {"system and user", R"({"messages":[{"role":"System","content":"be brief"},{"role":"user","content":" hi "}]})",
         LocalAPIServer::ChatRequest{"be brief", "hi", std::nullopt}},
        {"turns joined, roleless counts as user",
         R"({"model":" m1 ","stream":true,"messages":[{"content":"a"},{"role":"assistant","content":"b"},{"role":"user","content":[1]}]})",
         LocalAPIServer::ChatRequest{"", "a\n\nb", "m1"}},
        {"blank or numeric model", R"({"model":"  ","messages":[{"content":"a"}]})",
         LocalAPIServer::ChatRequest{"", "a", std::nullopt}},
        {"only a system message", R"({"messages":[{"role":"system","content":"x"}]})", std::nullopt},
        {"empty messages", R"({"messages":[]})", std::nullopt},
        {"not JSON", "messages", std::nullopt},
        {"no body", "", std::nullopt},
        {"not an object", "[1]", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = LocalAPIServer::parseChatRequest(c.body);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->system, c.expected->system) << c.name;
            EXPECT_EQ(parsed->user, c.expected->user) << c.name;
            EXPECT_EQ(parsed->model, c.expected->model) << c.name;
        }
    }
}

TEST(LocalAPIRequestTest, SearchPatternsIgnoreCaseAndDiacritics) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"%resume%", "Her RÉSUMÉ arrived", true},
        {"%RÉSUMÉ%", "a resume", true},
        {"%straße%", "STRASSE", true},
        {"%100\\%%", "up 100% now", true},
        {"%100\\%%", "up 1000 now", false},
        {"%a\\_b%", "xa_by", true},
        {"%a\\_b%", "xacby", false},
        {"%a_b%", "xacby", true},
        {"%key%", "no match here", false},
        {"%%", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localAPIFoldedLike(c.pattern, c.text, U'\\'), c.matches) << c.pattern << " / " << c.text;
    }
}

}  // namespace
}  // namespace tandrel
