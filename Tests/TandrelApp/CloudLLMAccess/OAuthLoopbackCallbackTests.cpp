#include <gtest/gtest.h>

#include "Concurrency/ManualExecutor.hpp"
#include "SignInTestSupport.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthLoopbackCallbackListener.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthSupport.hpp"

namespace tandrel {
namespace {

using OAuthLoopbackCallbackParser::parse;
using OAuthLoopbackCallbackParser::strictPercentDecode;

constexpr std::uint16_t port = 1455;

std::string head(const std::string& target, const std::string& headers = "Host: localhost:1455\r\n") {
    return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

TEST(OAuthLoopbackCallbackParser, ReadsCodeAndStateOfAValidCallback) {
    EXPECT_EQ(parse(head("/auth/callback?code=abc&state=xyz"), port), (OAuthLoopbackCallback{"abc", "xyz"}));
    EXPECT_EQ(parse(head("/auth/callback?state=xyz&code=abc&scope=openid"), port), (OAuthLoopbackCallback{"abc", "xyz"}));
    EXPECT_EQ(parse(head("/auth/callback?error=access_denied&state=xyz"), port), (OAuthLoopbackCallback{std::nullopt, "xyz"}));
    EXPECT_EQ(parse(head("/auth/callback?state=a%2Bb"), port).state, "a+b");
    EXPECT_EQ(parse(head("/auth/callback?state=a+b"), port).state, "a+b");
    EXPECT_EQ(parse(head("/auth/callback?state=a%20b"), port).state, "a b");
    EXPECT_EQ(parse(head("/auth/callback?state=s", "Host: localhost:1455\r\nUser-Agent: x\r\nAccept: */*\r\n"), port).state, "s");
    EXPECT_EQ(parse(head("/auth/callback?state=s", "host:   localhost:1455 \t\r\n"), port).state, "s");
}

TEST(OAuthLoopbackCallbackParser, RefusesEveryMalformedHead) {
    const std::string valid = "/auth/callback?code=abc&state=xyz";
    const std::string refused[] = {
        "POST " + valid + " HTTP/1.1\r\nHost: localhost:1455\r\n\r\n",
        "get " + valid + " HTTP/1.1\r\nHost: localhost:1455\r\n\r\n",
        "GET " + valid + " HTTP/1.0\r\nHost: localhost:1455\r\n\r\n",
        "GET  " + valid + " HTTP/1.1\r\nHost: localhost:1455\r\n\r\n",
        head("/auth/callback/?code=abc&state=xyz"),
        head("/favicon.ico"),
        head("//auth/callback?code=abc&state=xyz"),
        head("/auth/callback"),
        head("/auth/callback?code=abc&state=xyz#f"),
        head("/auth/callback?"),
        head("/auth/callback?code=&state=xyz"),
        head("/auth/callback?state=a&state=b"),
        head("/auth/callback?code=abc&&state=xyz"),
        head("/auth/callback?code&state=xyz"),
        head("/auth/callback?code=a b&state=xyz"),
        head("/auth/callback?code=\xC3\xA9&state=xyz"),
        head("/auth/callback?state=xyz%2"),
        head("/auth/callback?state=%G1"),
        head("/auth/callback?code=abc"),
        head(valid, "Host: localhost:1455\r\n X-Folded: yes\r\n"),
        head(valid, "Host: localhost:1455\r\nBad Name: x\r\n"),
        head(valid, "Host: localhost:1455\r\nN\xC3\xA4me: x\r\n"),
        head(valid, "Host: localhost:1455\r\nX-Empty:   \r\n"),
        head(valid, ""),
        head(valid, "Host: localhost:1455\r\nHost: localhost:1455\r\n"),
        head(valid, "Host: 127.0.0.1:1455\r\n"),
        head(valid, "Host: LOCALHOST:1455\r\n"),
        head(valid, "Host: localhost\r\n"),
        head(valid, "Host: localhost:1456\r\n"),
        "GET " + valid + " HTTP/1.1\r\nHost: localhost:1455\r\n",
        "",
    };
    for (const std::string& text : refused) {
        EXPECT_THROW(parse(text, port), OAuthSupportError) << text;
    }
}

TEST(OAuthLoopbackCallbackParser, TakesHeadsUpToTheSizeLimit) {
    const std::string base = head("/auth/callback?code=abc&state=xyz", "Host: localhost:1455\r\nX-Pad: \r\n");
    const std::string padded = head("/auth/callback?code=abc&state=xyz",
                                    "Host: localhost:1455\r\nX-Pad: " + std::string(16384 - base.size(), 'p') + "\r\n");
    ASSERT_EQ(padded.size(), 16384u);
    EXPECT_EQ(parse(padded, port).code, "abc");
    const std::string longer = head("/auth/callback?code=abc&state=xyz",
                                    "Host: localhost:1455\r\nX-Pad: " + std::string(16385 - base.size(), 'p') + "\r\n");
    EXPECT_THROW(parse(longer, port), OAuthSupportError);
}

TEST(OAuthLoopbackCallbackParser, StrictPercentDecoding) {
    EXPECT_EQ(strictPercentDecode(""), "");
    EXPECT_EQ(strictPercentDecode("%41%62+"), "Ab+");
    EXPECT_EQ(strictPercentDecode("%c3%a9"), "\xC3\xA9");
    EXPECT_EQ(strictPercentDecode("%0A"), "\n");
    EXPECT_FALSE(strictPercentDecode("%C3"));
    EXPECT_FALSE(strictPercentDecode("%4"));
    EXPECT_FALSE(strictPercentDecode("a\tb"));
}

// The application's listener on a real loopback port: a real HTTP client's callback head arrives
// whole, and what the handler answers reaches the client.
TEST(NetworkOAuthLoopbackCallbackListener, DeliversTheHeadOfARealClientAndSendsTheAnswer) {
    ManualExecutor main;
    const std::uint16_t listenPort = testing::freeLoopbackPort();
    NetworkOAuthLoopbackCallbackListener listener(listenPort, main);
    bool ready = false;
    std::optional<OAuthLoopbackCallback> parsed;
    bool sent = false;
    listener.onReady = [&] { ready = true; };
    listener.onRequest = [&](std::string requestHead, OAuthLoopbackCallbackListening::Responder respond) {
        parsed = parse(requestHead, listenPort);
        respond("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\ndone", [&] { sent = true; });
    };
    listener.start();
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return ready; }));

    platform::HttpExchange answer;
    std::thread client([&] {
        answer = platform::HttpClient::send(platform::HttpRequest("http://localhost:" + std::to_string(listenPort) +
                                                                  "/auth/callback?code=c%2Fd&state=s1"));
    });
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return sent; }));
    client.join();
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->code, "c/d");
    EXPECT_EQ(parsed->state, "s1");
    EXPECT_EQ(answer.response.statusCode, 200);
    EXPECT_EQ(answer.body, "done");
    listener.cancel();
}

}  // namespace
}  // namespace tandrel
