#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "Platform/Http/LoopbackHeadListener.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"

namespace tandrel::platform {
namespace {

using testing::RawLoopbackClient;
using namespace std::chrono_literals;

// A listener on a free port of 127.0.0.1, its deliveries recorded, answered with "ok".
class LoopbackHeadListenerTest : public ::testing::Test {
protected:
    void startListening(LoopbackHeadListener::Limits limits = {16384, 2000ms, 8}) {
        listener.emplace(0, main, limits);
        listener->start({[this] { ready = true; }, [this] { failed = true; },
                         [this](std::string head, LoopbackResponder respond) {
                             heads.push_back(std::move(head));
                             if (answers) {
                                 respond("HTTP/1.1 200 OK\r\n\r\nok", [this] { ++sent; });
                             }
                         }});
        pumpUntil([&] { return ready || failed; });
        ASSERT_TRUE(ready);
    }

    void pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            if (!main.runOne()) {
                std::this_thread::sleep_for(1ms);
            }
        }
    }

    // Sends `bytes` (then optionally finishes sending), pumps until the listener answered or
    // closed, and returns what came back.
    std::optional<std::string> exchange(const std::string& bytes, bool finishSending = false) {
        RawLoopbackClient client(listener->boundPort());
        client.send(bytes);
        if (finishSending) {
            client.finishSending();
        }
        std::optional<std::string> answer;
        std::thread reader([&] { answer = client.readUntilClosed(5s); });
        const std::size_t before = heads.size();
        pumpUntil([&] { return heads.size() > before; });
        pumpUntil([&] { return sent > 0 || !answers; }, 2s);
        reader.join();
        return answer;
    }

    ManualExecutor main;
    std::optional<LoopbackHeadListener> listener;
    bool ready = false;
    bool failed = false;
    bool answers = true;
    int sent = 0;
    std::vector<std::string> heads;
};

std::string headOfSize(std::size_t size) {
    const std::string start = "GET / HTTP/1.1\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'p') + end;
}

TEST_F(LoopbackHeadListenerTest, DeliversAHeadOfUpToTheLimitAndAnswersIt) {
    startListening();
    const std::string whole = headOfSize(16384);
    EXPECT_EQ(exchange(whole), "HTTP/1.1 200 OK\r\n\r\nok");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0], whole);
    EXPECT_EQ(sent, 1);
}

TEST_F(LoopbackHeadListenerTest, DeliversUnusableRequestsAsEmptyText) {
    startListening();
    const std::string unusable[] = {headOfSize(16385), "GET / HTTP/1.1\r\n\r\nbody"};
    for (const std::string& bytes : unusable) {
        EXPECT_TRUE(exchange(bytes)) << bytes.size();
        ASSERT_FALSE(heads.empty());
        EXPECT_EQ(heads.back(), "");
    }
    // A client that stops sending before the blank line.
    EXPECT_TRUE(exchange("GET / HTTP/1.1\r\nHost: x\r\n", true));
    EXPECT_EQ(heads.back(), "");
    EXPECT_EQ(heads.size(), 3u);
}

TEST_F(LoopbackHeadListenerTest, ClosesAConnectionThatSendsNothingAfterTheReadTimeOut) {
    startListening({16384, 300ms, 8});
    RawLoopbackClient silent(listener->boundPort());
    ASSERT_TRUE(silent.connected());
    const auto began = std::chrono::steady_clock::now();
    const std::optional<std::string> received = silent.readUntilClosed(5s);
    ASSERT_TRUE(received) << "the connection stayed open";
    EXPECT_EQ(*received, "");
    EXPECT_GE(std::chrono::steady_clock::now() - began, 250ms);
    main.runUntilIdle();
    EXPECT_TRUE(heads.empty());
}

TEST_F(LoopbackHeadListenerTest, AnArrivalBeyondTheLimitPushesOutTheOldestSilentConnection) {
    startListening({16384, 3000ms, 2});
    RawLoopbackClient silent(listener->boundPort());
    RawLoopbackClient sending(listener->boundPort());
    sending.send("GET / HTTP/1.1\r\n");
    // Let the network thread take both before the next one arrives.
    std::this_thread::sleep_for(100ms);
    RawLoopbackClient newcomer(listener->boundPort());
    EXPECT_EQ(silent.readUntilClosed(2s), "");
    std::this_thread::sleep_for(100ms);
    RawLoopbackClient latest(listener->boundPort());
    EXPECT_EQ(newcomer.readUntilClosed(2s), "");
    // The one that sends its request is kept through both arrivals.
    EXPECT_FALSE(sending.readUntilClosed(100ms));
    EXPECT_FALSE(latest.readUntilClosed(100ms));
}

TEST_F(LoopbackHeadListenerTest, ReportsAPortThatIsTakenAsAFailure) {
    startListening();
    LoopbackHeadListener second(listener->boundPort(), main, {});
    bool secondFailed = false;
    bool secondReady = false;
    second.start({[&] { secondReady = true; }, [&] { secondFailed = true; }, {}});
    pumpUntil([&] { return secondFailed || secondReady; });
    EXPECT_TRUE(secondFailed);
    EXPECT_FALSE(secondReady);
}

TEST_F(LoopbackHeadListenerTest, CallsNothingAfterCancel) {
    answers = false;
    startListening();
    RawLoopbackClient client(listener->boundPort());
    client.send("GET / HTTP/1.1\r\n\r\n");
    // The head may be on its way to the main thread when the listener is cancelled.
    std::this_thread::sleep_for(100ms);
    listener->cancel();
    main.runUntilIdle();
    EXPECT_TRUE(heads.empty());
    EXPECT_EQ(client.readUntilClosed(2s), "");
    listener->cancel();
}

}  // namespace
}  // namespace tandrel::platform
