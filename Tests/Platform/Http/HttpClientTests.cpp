#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "Concurrency/CancellationError.hpp"
#include "Files/ScratchFolder.hpp"
#include "ModelHostStandIn.hpp"
#include "ServiceStandIn.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Http/HttpTransportError.hpp"

namespace tandrel::platform {
namespace {

using testing::ModelHostStandIn;
using testing::ScratchFolder;

struct Fetched {
    HttpResponse response;
    std::string body;
};

Fetched fetch(const std::string& url, std::stop_token stop = {}, bool followRedirects = true) {
    ScratchFolder scratch;
    const auto file = scratch / "body";
    FileDescriptor out = Files::open(file, O_WRONLY | O_CREAT | O_EXCL);
    HttpRequest request(url);
    request.followRedirects = followRedirects;
    HttpResponse response = HttpClient::download(request, out.get(), {}, stop);
    return {response, testing::readText(file)};
}

TEST(HttpClient, DownloadsBodiesWithTheirStatusAndLength) {
    ModelHostStandIn host;
    host.serve("/model.bin", ModelHostStandIn::Reply::ok("weights"));
    host.serve("/chunked", ModelHostStandIn::Reply::ok("no length").withoutLength());
    host.serve("/moved", ModelHostStandIn::Reply::redirect("/model.bin"));

    const Fetched plain = fetch(host.url("/model.bin"));
    EXPECT_TRUE(plain.response.isHTTP);
    EXPECT_EQ(plain.response.statusCode, 200);
    EXPECT_EQ(plain.response.contentLength, 7);
    EXPECT_EQ(plain.body, "weights");

    const Fetched chunked = fetch(host.url("/chunked"));
    EXPECT_EQ(chunked.body, "no length");
    EXPECT_FALSE(chunked.response.contentLength.has_value());

    const Fetched missing = fetch(host.url("/absent"));
    EXPECT_EQ(missing.response.statusCode, 404);
    EXPECT_NE(missing.body.find("Not Found"), std::string::npos);

    EXPECT_EQ(fetch(host.url("/moved")).body, "weights");
    EXPECT_EQ(fetch(host.url("/moved"), {}, false).response.statusCode, 302);
}

TEST(HttpClient, HeadAnswersTheAnnouncedLengthWithoutABody) {
    ModelHostStandIn host;
    host.serve("/model.bin", ModelHostStandIn::Reply::ok(std::string(1234, 'x')));
    const HttpResponse response = HttpClient::head(HttpRequest(host.url("/model.bin")));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.contentLength, 1234);
    EXPECT_EQ(host.headCount("/model.bin"), 1u);
}

TEST(HttpClient, SendKeepsASmallBodyInMemoryAndRefusesOneBeyondItsLimit) {
    ModelHostStandIn host;
    host.serve("/api/models", ModelHostStandIn::Reply::ok("[{\"id\": \"a/b\"}]"));
    host.serve("/missing", ModelHostStandIn::Reply::withStatus(404, "not here"));
    const HttpExchange found = HttpClient::send(HttpRequest(host.url("/api/models?search=x")), 1024);
    EXPECT_EQ(found.response.statusCode, 200);
    EXPECT_EQ(found.body, "[{\"id\": \"a/b\"}]");
    const HttpExchange missing = HttpClient::send(HttpRequest(host.url("/missing")), 1024);
    EXPECT_EQ(missing.response.statusCode, 404);
    EXPECT_EQ(missing.body, "not here");
    EXPECT_THROW(HttpClient::send(HttpRequest(host.url("/api/models")), 4), HttpTransportError);
}

TEST(HttpClient, ABodyShorterThanAnnouncedIsATransportFailure) {
    ModelHostStandIn host;
    host.serve("/model.bin", ModelHostStandIn::Reply::ok(std::string(4096, 'x')).truncatedAfter(100));
    EXPECT_THROW(fetch(host.url("/model.bin")), HttpTransportError);
}

TEST(HttpClient, ADownloadEndsAtItsBoundAtAStallAndAtARedirectToPlainHTTP) {
    ModelHostStandIn host;
    host.serve("/exact", ModelHostStandIn::Reply::ok(std::string(1000, 'x')));
    host.serve("/long", ModelHostStandIn::Reply::ok(std::string(5000, 'x')));
    host.serve("/endless", ModelHostStandIn::Reply::ok(std::string(1 << 22, 'x')).withoutLength());
    host.serve("/stalled", ModelHostStandIn::Reply::ok(std::string(1 << 20, 'x')).stalledAfter(1000));
    host.serve("/moved", ModelHostStandIn::Reply::redirect(host.url("/exact")));
    struct Case {
        const char* path;
        std::optional<std::int64_t> maxBodyBytes;
        bool slowIsStalled;
        bool redirectsOnlyToHTTPS;
        bool fails;
    };
    const Case cases[] = {
        {"/exact", 1000, false, false, false},
        {"/long", 1000, false, false, true},
        {"/endless", 1000, false, false, true},
        {"/stalled", std::nullopt, true, false, true},
        {"/moved", std::nullopt, false, false, false},
        {"/moved", std::nullopt, false, true, true},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const auto file = scratch / "body";
        FileDescriptor out = Files::open(file, O_WRONLY | O_CREAT | O_EXCL);
        HttpRequest request(host.url(c.path));
        request.maxBodyBytes = c.maxBodyBytes;
        if (c.slowIsStalled) {
            request.lowSpeedLimit = HttpRequest::LowSpeedLimit{1024, std::chrono::seconds(1)};
        }
        request.redirectsOnlyToHTTPS = c.redirectsOnlyToHTTPS;
        bool failed = false;
        try {
            HttpClient::download(request, out.get(), {});
        } catch (const HttpTransportError&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails) << c.path;
        // Never a byte beyond the bound reaches the file.
        EXPECT_LE(testing::readText(file).size(), c.maxBodyBytes.value_or(1 << 22)) << c.path;
    }
}

TEST(HttpClient, AnUnreachableHostIsATransportFailure) {
    std::uint16_t closedPort = 0;
    {
        ModelHostStandIn host;
        closedPort = static_cast<std::uint16_t>(std::stoi(host.baseURL().substr(host.baseURL().rfind(':') + 1)));
    }
    EXPECT_THROW(fetch("http://127.0.0.1:" + std::to_string(closedPort) + "/x"), HttpTransportError);
}

TEST(HttpClient, AStopRequestEndsAStalledTransferAtOnce) {
    ModelHostStandIn host;
    host.serve("/model.bin", ModelHostStandIn::Reply::ok(std::string(1 << 20, 'x')).stalledAfter(10));
    std::stop_source stop;
    std::thread canceller([&] {
        host.waitUntilStalled();
        stop.request_stop();
    });
    EXPECT_THROW(fetch(host.url("/model.bin"), stop.get_token()), CancellationError);
    canceller.join();
}

TEST(HttpClient, ReportsProgressAgainstTheAnnouncedLength) {
    ModelHostStandIn host;
    host.serve("/model.bin", ModelHostStandIn::Reply::ok(std::string(100000, 'x')));
    ScratchFolder scratch;
    FileDescriptor out = Files::open(scratch / "body", O_WRONLY | O_CREAT | O_EXCL);
    std::int64_t lastReceived = 0;
    std::int64_t lastExpected = 0;
    HttpClient::download(HttpRequest(host.url("/model.bin")), out.get(), [&](std::int64_t received, std::int64_t expected) {
        lastReceived = received;
        lastExpected = expected;
    });
    EXPECT_EQ(lastReceived, 100000);
    EXPECT_EQ(lastExpected, 100000);
}

}  // namespace
}  // namespace tandrel::platform

namespace tandrel::platform {
namespace {

using testing::ServiceStandIn;

TEST(HttpClient, AsksTheCallerAboutEachRedirectAndStopsAtARefusedOne) {
    ServiceStandIn service({"service.example:443"});
    service.serve("/start", ServiceStandIn::Reply::redirect(302, "/next"));
    service.serve("/next", ServiceStandIn::Reply::redirect(307, "https://elsewhere.example/final"));
    service.serve("/posted", ServiceStandIn::Reply::redirect(303, "/start"));

    std::vector<std::pair<long, std::string>> offered;
    HttpRequest request("https://service.example/posted");
    request.body = "{}";
    request.redirectDecision = [&offered](long status, const std::string& location) {
        offered.emplace_back(status, location);
        return location.rfind("https://service.example/", 0) == 0;
    };
    const HttpExchange exchange = HttpClient::send(request);

    const std::vector<std::pair<long, std::string>> expected{{303, "https://service.example/start"},
                                                              {302, "https://service.example/next"},
                                                              {307, "https://elsewhere.example/final"}};
    EXPECT_EQ(offered, expected);
    // The refused redirect is the answer; the 303 turned the POST into a GET.
    EXPECT_EQ(exchange.response.statusCode, 307);
    EXPECT_EQ(exchange.redirectURL, "https://elsewhere.example/final");
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[2].path, "/next");
}

}  // namespace
}  // namespace tandrel::platform

namespace tandrel::platform {
namespace {

using testing::ServiceStandIn;

TEST(HttpClient, SendsAnExplicitMethodWithOrWithoutBody) {
    ServiceStandIn service({}, ServiceStandIn::Scheme::http);
    service.serve("/item", ServiceStandIn::Reply::withStatus(204));
    const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/item";
    struct Case {
        std::optional<std::string> method;
        std::optional<std::string> body;
        std::string seenMethod;
        std::string contentLength;
    };
    for (const Case& c : {Case{"PUT", "{\"a\":1}", "PUT", "7"}, Case{"PATCH", "{}", "PATCH", "2"}, Case{"DELETE", std::nullopt, "DELETE", ""},
                          Case{"POST", std::nullopt, "POST", "0"}, Case{std::nullopt, "x", "POST", "1"}, Case{std::nullopt, std::nullopt, "GET", ""}}) {
        HttpRequest request(url);
        request.method = c.method;
        request.body = c.body;
        EXPECT_EQ(HttpClient::send(request).response.statusCode, 204);
        const ServiceStandIn::Request seen = service.requests().back();
        EXPECT_EQ(seen.method, c.seenMethod);
        EXPECT_EQ(seen.body, c.body.value_or(""));
        const auto length = seen.headers.find("Content-Length");
        EXPECT_EQ(length == seen.headers.end() ? "" : length->second, c.contentLength) << c.seenMethod;
    }
}

TEST(HttpClient, AnExplicitMethodTurnsIntoGETOnlyWhereARedirectSaysSo) {
    ServiceStandIn service({}, ServiceStandIn::Scheme::http);
    service.serve("/see-other", ServiceStandIn::Reply::redirect(303, "/final"));
    service.serve("/found", ServiceStandIn::Reply::redirect(302, "/final"));
    service.serve("/temporary", ServiceStandIn::Reply::redirect(307, "/final"));
    service.serve("/final", ServiceStandIn::Reply::json("{}"));
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
    for (const auto& [path, method] : std::vector<std::pair<std::string, std::string>>{{"/see-other", "GET"}, {"/found", "PUT"}, {"/temporary", "PUT"}}) {
        HttpRequest request(base + path);
        request.method = "PUT";
        request.body = "{}";
        request.redirectDecision = [](long, const std::string&) { return true; };
        EXPECT_EQ(HttpClient::send(request).response.statusCode, 200);
        EXPECT_EQ(service.requests().back().method, method) << path;
        EXPECT_EQ(service.requests().back().body, method == "GET" ? "" : "{}") << path;
    }
}

TEST(HttpClient, AStopRequestedBeforeTheTransferSendsNothing) {
    ServiceStandIn service({}, ServiceStandIn::Scheme::http);
    service.serve("/item", ServiceStandIn::Reply::json("{}"));
    HttpRequest request("http://127.0.0.1:" + std::to_string(service.port()) + "/item");
    request.method = "PUT";
    request.body = "{}";
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(HttpClient::send(request, 1024, stop.get_token()), CancellationError);
    HttpStreamReceiver receiver{[](const HttpExchange&) {}, [](std::string_view) { return true; }};
    EXPECT_THROW(HttpClient::stream(request, receiver, 1024, stop.get_token()), CancellationError);
    EXPECT_EQ(service.hitCount(), 0u);
}

}  // namespace
}  // namespace tandrel::platform
