#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "CorvKit/CorvClient.hpp"
#include "CorvKit/CorvErrors.hpp"
#include "Platform/Http/HttpTransportError.hpp"
#include "ServiceStandIn.hpp"
#include "Support/CorvTaskRun.hpp"

// The client's side of the wire against scripted answers: what it sends and how it classifies
// answers the knowledge-base stand-in never gives.
namespace tandrel {
namespace {

using testing::runCorv;
using testing::ServiceStandIn;
using Reply = ServiceStandIn::Reply;

struct ScriptedServer {
    ScriptedServer() : service({}, ServiceStandIn::Scheme::http), client(CorvClientConfiguration{"http://127.0.0.1:" + std::to_string(service.port())}) {}
    ServiceStandIn service;
    CorvClient client;
};

template <class T>
CorvClientError clientErrorOf(Task<T> call) {
    try {
        runCorv(std::move(call));
    } catch (const CorvClientError& error) {
        return error;
    }
    ADD_FAILURE() << "the call did not fail with a client error";
    return CorvClientError::nonHTTPResponse();
}

TEST(CorvClientWire, BuildsItsURLsUnderV1) {
    struct Case {
        std::string base;
        std::string path;
        CorvQueryItems query;
        std::string url;
    };
    for (const Case& c : {Case{"http://127.0.0.1:7001/", "/health", {}, "http://127.0.0.1:7001/v1/health"},
                          Case{"http://127.0.0.1:7001/api//", "/health", {}, "http://127.0.0.1:7001/api/v1/health"},
                          Case{"http://127.0.0.1:7001", "/spaces/s1/types", {}, "http://127.0.0.1:7001/v1/spaces/s1/types"},
                          Case{"http://127.0.0.1:7001", "/spaces", {{"status", "active"}}, "http://127.0.0.1:7001/v1/spaces?status=active"},
                          Case{"http://127.0.0.1:7001", "/spaces", {{"status", "a&b=c d"}}, "http://127.0.0.1:7001/v1/spaces?status=a%26b%3Dc%20d"}}) {
        EXPECT_EQ(CorvClient(CorvClientConfiguration{c.base}).url(c.path, c.query), c.url);
    }
    for (const std::string base : {"", "127.0.0.1:7001", "file:///tmp/x", "http://"}) {
        try {
            static_cast<void>(CorvClient(CorvClientConfiguration{base}).url("/health"));
            ADD_FAILURE() << base << " was taken as a base URL";
        } catch (const platform::HttpTransportError& error) {
            EXPECT_TRUE(error.isMalformedURL()) << base;
        }
    }
    EXPECT_EQ(corvEscapePathSegment("a/b c"), "a%2Fb%20c");
    EXPECT_EQ(corvEscapePathSegment("ok-._~!$&'()*+,:=@é?#%"), "ok-._~!$&'()*+,:=@%C3%A9%3F%23%25");
}

TEST(CorvClientWire, SendsJSONBodiesSortedWithTheirContentTypeOnly) {
    ScriptedServer kb;
    kb.service.serve("/v1/auth", Reply::json(R"({"accountId": "a1"})"));
    kb.service.serve("/v1/spaces", Reply::json(R"({"spaces": null})"));
    runCorv(kb.client.authorize(CorvAuthRequest::restore("one two/three")));
    runCorv(kb.client.authorize(CorvAuthRequest::restore("one two/three", 2)));
    runCorv(kb.client.authorize(CorvAuthRequest::select("a1")));
    runCorv(kb.client.authorize(CorvAuthRequest::generate()));
    EXPECT_TRUE(runCorv(kb.client.spaces()).empty());
    EXPECT_TRUE(runCorv(kb.client.spaces(std::string())).empty());

    const std::vector<ServiceStandIn::Request> seen = kb.service.requests();
    ASSERT_EQ(seen.size(), 6u);
    const std::vector<std::string> bodies{R"({"mnemonic":"one two/three"})", R"({"index":2,"mnemonic":"one two/three"})",
                                          R"({"accountId":"a1"})", "{}"};
    for (std::size_t index = 0; index < bodies.size(); ++index) {
        EXPECT_EQ(seen[index].method, "POST");
        EXPECT_EQ(seen[index].body, bodies[index]);
        EXPECT_EQ(seen[index].headers.find("Content-Type")->second, "application/json; charset=utf-8");
        EXPECT_EQ(seen[index].headers.find("Accept")->second, "application/json");
    }
    EXPECT_EQ(seen[4].query, "");
    EXPECT_EQ(seen[4].headers.count("Content-Type"), 0u);
    EXPECT_EQ(seen[4].headers.find("Accept")->second, "application/json");
    EXPECT_EQ(seen[5].query, "status=");
}

TEST(CorvClientWire, ClassifiesAnswersOutside2xx) {
    ScriptedServer kb;
    const std::string page = "<html>" + std::string(994, 'x');
    kb.service.serve("/v1/spaces/missing", Reply::withStatus(404, R"({"error": {"code": "space.not_found", "message": "gone", "details": null}})"));
    kb.service.serve("/v1/spaces/html", Reply{500, page, "text/html", {}});
    kb.service.serve("/v1/spaces/nomessage", Reply::withStatus(400, R"({"error": {"code": "request.schema"}})"));
    kb.service.serve("/v1/spaces/stringerror", Reply::withStatus(400, R"({"error": "request.schema"})"));
    kb.service.serve("/v1/spaces/cut", Reply::withStatus(502, std::string(299, 'a') + "\xC3\xA9"));
    kb.service.serve("/v1/spaces/three", Reply::withStatus(300, R"({"id": "s"})"));
    kb.service.serve("/v1/spaces/edge", Reply::withStatus(299, R"({"id": "edge"})"));
    kb.service.serve("/v1/spaces/pid", Reply::withStatus(409, R"({"error": {"code": "auth.account_in_use", "message": "m", "details": {"pid": 4242, "f": 0.5, "t": 3.0, "b": true}}})"));

    try {
        runCorv(kb.client.space("missing"));
        ADD_FAILURE() << "a 404 envelope was success";
    } catch (const CorvServerError& error) {
        EXPECT_EQ(error, CorvServerError(404, "space.not_found", "gone", {}));
    }
    EXPECT_EQ(clientErrorOf(kb.client.space("html")), CorvClientError::unexpectedStatus(500, page.substr(0, 300)));
    EXPECT_EQ(clientErrorOf(kb.client.space("nomessage")).kind, CorvClientError::Kind::unexpectedStatus);
    EXPECT_EQ(clientErrorOf(kb.client.space("stringerror")).kind, CorvClientError::Kind::unexpectedStatus);
    EXPECT_EQ(clientErrorOf(kb.client.space("cut")), CorvClientError::unexpectedStatus(502, ""));
    EXPECT_EQ(clientErrorOf(kb.client.space("three")).status, 300);
    EXPECT_EQ(runCorv(kb.client.space("edge")).id, "edge");
    try {
        runCorv(kb.client.space("pid"));
    } catch (const CorvServerError& error) {
        EXPECT_EQ(error.detailString("pid"), "4242");
        EXPECT_EQ(error.detailString("f"), "0.5");
        EXPECT_EQ(error.detailString("t"), "3");
        EXPECT_FALSE(error.detailString("b"));
        EXPECT_FALSE(error.detailString("absent"));
        EXPECT_FALSE(error.isAuthRequired());
    }
}

TEST(CorvClientWire, AnEmptyAnswerSucceedsOnlyWhereNoneIsExpected) {
    ScriptedServer kb;
    kb.service.serve("/v1/shutdown", Reply::withStatus(204));
    kb.service.serve("/v1/spaces", Reply::withStatus(204));
    kb.service.serve("/v1/spaces/s/1/types", Reply::json(R"({"typeid": "lower case"})"));
    runCorv(kb.client.shutdown());
    const CorvClientError empty = clientErrorOf(kb.client.createSpace({}));
    EXPECT_EQ(empty.kind, CorvClientError::Kind::responseDecoding);
    EXPECT_EQ(empty.path, "/spaces");
    const CorvClientError missing = clientErrorOf(kb.client.createType("s/1", {"k", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(missing.path, "/spaces/s%2F1/types");
    EXPECT_EQ(missing.underlying, "expected a value at typeId");
    EXPECT_EQ(kb.service.requests().at(0).headers.count("Content-Type"), 0u);
}

}  // namespace
}  // namespace tandrel
