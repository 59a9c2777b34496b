// The running app under faults from outside: many clients at once, slow, idle, oversized and
// pipelined ones, and a kill in the middle of acknowledged writes. Real processes only: the built
// program under the test X server with the private session bus and keyring, clients on real
// loopback sockets. Each case prints its counts ("fault case: ...") for the record.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Faults/RunningApp.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::faults {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::RawLoopbackClient;

const std::string faultToken = "fault-suite-token-0123456789abcdefghijklmnopqrstu";

void printFaultCase(const std::string& name, int runs, int survived, int lost) {
    std::printf("fault case: %s runs=%d survived=%d lost=%d\n", name.c_str(), runs, survived, lost);
}

// A library with one meeting, written before the app first opens it; its id.
std::int64_t seedLibrary(const fs::path& file) {
    DictationStore writer(file);
    writer.prepareForUse();
    const Date start = dateFromSecondsSince1970(1767261600);
    return writer.insertMeeting({"Fault suite", std::nullopt, start, start + std::chrono::duration<double>(60),
                                 "a transcript", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt},
                                MeetingSource::meeting, {});
}

struct LibraryCheck {
    std::string integrity;
    std::string title;
};

LibraryCheck readLibrary(const fs::path& file, std::int64_t meetingID) {
    LibraryCheck check;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            check.integrity = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        const std::string query = "SELECT title FROM meetings WHERE id = " + std::to_string(meetingID);
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            check.title = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return check;
}

class LocalAPIFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
            TANDREL_MISSING_SERVICE("needs the test X server and the private keyring of run-with-gnome-keyring");
        }
        app = std::make_unique<RunningApp>(folder.path(), testing::freeLoopbackPort(), faultToken);
        meetingID = seedLibrary(app->libraryFile());
        ASSERT_EQ(app->start(), LibraryStartup::opened) << app->standardError();
    }

    // Waits until the app holds no connection of its local API any more; how many it then holds.
    std::size_t apiConnectionsSettled() const {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (app->openAPIConnectionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return app->openAPIConnectionCount();
    }

    testing::TemporaryDirectory folder;
    std::unique_ptr<RunningApp> app;
    std::int64_t meetingID = 0;
};

// 200 clients at once, 20 000 authenticated requests, one in five a title write: each is answered,
// with its result or with the documented 503 and Retry-After of a full house, and the descriptors
// come back once they are done.
TEST_F(LocalAPIFaultTest, TwoHundredClientsAtOnceAreEachAnsweredAndLeaveNoDescriptorBehind) {
    ASSERT_EQ(app->exchange("GET", "/v1/meetings?limit=5").status, 200);
    constexpr int clients = 200;
    constexpr int requestsPerClient = 100;
    std::mutex countsLock;
    std::map<int, int> statusCounts;
    int busyWithoutRetryAfter = 0;
    std::vector<std::chrono::steady_clock::duration> probeTimes;
    std::atomic<bool> loadRunning{true};
    std::thread probe([&] {
        // A normal client beside the load: how long its answers take is reported, not asserted.
        while (loadRunning) {
            const auto started = std::chrono::steady_clock::now();
            const FaultResponse answer = app->exchange("GET", "/v1/health", false);
            if (answer.status == 200) {
                probeTimes.push_back(std::chrono::steady_clock::now() - started);
            }
        }
    });
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        threads.emplace_back([&, client] {
            for (int request = 0; request < requestsPerClient; ++request) {
                const bool writes = request % 5 == 0;
                const FaultResponse answer =
                    writes ? app->exchange("PATCH", "/v1/meetings/" + std::to_string(meetingID) + "?title=load-" +
                                                        std::to_string(client) + "-" + std::to_string(request))
                           : app->exchange("GET", "/v1/meetings?limit=5");
                const std::lock_guard guard(countsLock);
                ++statusCounts[answer.status];
                if (answer.status == 503 && answer.header("Retry-After") != "1") {
                    ++busyWithoutRetryAfter;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    loadRunning = false;
    probe.join();

    int answered = 0;
    for (const auto& [status, count] : statusCounts) {
        EXPECT_TRUE(status == 200 || status == 503) << count << " answers of status " << status;
        answered += status == 0 ? 0 : count;
    }
    EXPECT_EQ(statusCounts[0], 0) << "connections closed without an answer";
    EXPECT_EQ(busyWithoutRetryAfter, 0);
    EXPECT_GT(statusCounts[200], 0);
    EXPECT_EQ(apiConnectionsSettled(), 0u);
    EXPECT_EQ(readLibrary(app->libraryFile(), meetingID).integrity, "ok");
    std::sort(probeTimes.begin(), probeTimes.end());
    if (!probeTimes.empty()) {
        std::printf("fault case: load probe answers=%zu median_ms=%lld max_ms=%lld\n", probeTimes.size(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(probeTimes[probeTimes.size() / 2]).count()),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(probeTimes.back()).count()));
    }
    std::printf("fault case: load answered=%d ok=%d busy=%d\n", answered, statusCounts[200], statusCounts[503]);
    printFaultCase("200 concurrent clients, 20000 requests", clients * requestsPerClient, answered, 0);
}

// Clients that trickle, idle, oversize or pipeline get the documented answer or a closed
// connection, while a normal request beside them is still served and nothing stays open after.
TEST_F(LocalAPIFaultTest, SlowIdleOversizedAndPipelinedClientsAreBoundedWhileOthersAreServed) {
    ASSERT_EQ(app->exchange("GET", "/v1/health", false).status, 200);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(app->port()) + "\r\n";

    // A head trickled a byte a second is closed, unanswered, at the head time-out.
    std::thread trickler([&] {
        RawLoopbackClient client(app->port());
        const std::string head = "GET /v1/health HTTP/1.1\r\n" + host + "\r\n";
        std::string received;
        for (const char byte : head) {
            client.send(std::string(1, byte));
            if (const std::optional<std::string> answer = client.readUntilClosed(1s)) {
                received = *answer;
                break;
            }
        }
        EXPECT_EQ(received, "") << "a trickled head was answered";
    });

    // 100 connections that send nothing: beyond the pending share the oldest are pushed out with
    // 503 and Retry-After, and the rest are closed at the head time-out.
    std::vector<std::unique_ptr<RawLoopbackClient>> idle;
    for (int index = 0; index < 100; ++index) {
        idle.push_back(std::make_unique<RawLoopbackClient>(app->port()));
    }
    EXPECT_EQ(app->exchange("GET", "/v1/meetings?limit=1").status, 200) << "a normal request beside idle connections";
    int pushedOut = 0;
    int closedUnanswered = 0;
    for (const auto& client : idle) {
        const std::optional<std::string> answer = client->readUntilClosed(10s);
        ASSERT_TRUE(answer) << "an idle connection stayed open";
        const FaultResponse response = parseFaultResponse(*answer);
        if (response.status == 503) {
            EXPECT_EQ(response.header("Retry-After"), "1");
            ++pushedOut;
        } else {
            EXPECT_EQ(*answer, "");
            ++closedUnanswered;
        }
    }
    EXPECT_GT(pushedOut, 0);

    // A head past the request bound: 413, closed.
    {
        RawLoopbackClient client(app->port());
        client.send("POST /v1/health HTTP/1.1\r\n" + host + "X-Pad: " + std::string(5 << 20, 'p'));
        EXPECT_EQ(parseFaultResponse(client.readUntilClosed(10s).value_or("")).status, 413);
    }
    // 5 MiB of body without Content-Length: the head is answered as a request without a body,
    // and the connection is closed rather than read on.
    {
        RawLoopbackClient client(app->port());
        client.send("POST /v1/health HTTP/1.1\r\n" + host + "\r\n");
        std::thread sender([&] { client.send(std::string(5 << 20, 'b')); });
        const std::optional<std::string> answer = client.readUntilClosed(10s);
        sender.join();
        ASSERT_TRUE(answer) << "a body without a declared length kept the connection open";
        EXPECT_EQ(parseFaultResponse(*answer).status, 200);
    }
    // Two requests in one write: the first is answered, and the connection then closes.
    {
        RawLoopbackClient client(app->port());
        const std::string request = "GET /v1/health HTTP/1.1\r\n" + host + "\r\n";
        client.send(request + request);
        const std::string answer = client.readUntilClosed(10s).value_or("");
        EXPECT_EQ(parseFaultResponse(answer).status, 200);
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "the pipelined second request was answered too";
    }
    trickler.join();
    EXPECT_EQ(app->exchange("GET", "/v1/health", false).status, 200);
    EXPECT_EQ(apiConnectionsSettled(), 0u);
    printFaultCase("trickled head", 1, 1, 0);
    printFaultCase("100 idle connections", 100, pushedOut + closedUnanswered, 0);
    printFaultCase("oversized head, 5 MiB body without length, pipelined pair", 3, 3, 0);
}

// Killed outright while a client renames a meeting write after write, twenty times at a random
// point: each time the library passes its integrity check and holds the last acknowledged title
// (or the one in flight), and the app starts again over it.
TEST_F(LocalAPIFaultTest, AKillDuringTitleWritesLosesNoAcknowledgedWrite) {
    constexpr int rounds = 20;
    std::mt19937 random(20261217);
    int survived = 0;
    int lost = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) {
            ASSERT_EQ(app->start(), LibraryStartup::opened) << "round " << round << ":\n" << app->standardError();
        }
        const int writesBeforeKill = std::uniform_int_distribution<int>(1, 40)(random);
        std::atomic<int> acknowledged{-1};
        std::atomic<bool> keepWriting{true};
        std::atomic<int> inFlight{-1};
        std::atomic<bool> writerStopped{false};
        std::thread writer([&] {
            for (int write = 0; keepWriting; ++write) {
                inFlight = write;
                const std::string title = "round-" + std::to_string(round) + "-" + std::to_string(write);
                if (app->exchange("PATCH", "/v1/meetings/" + std::to_string(meetingID) + "?title=" + title).status != 200) {
                    break;
                }
                acknowledged = write;
            }
            writerStopped = true;
        });
        while (acknowledged < writesBeforeKill && !writerStopped) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(writerStopped) << "round " << round << ": a write before the kill was refused";
        app->killOutright();
        keepWriting = false;
        writer.join();
        const LibraryCheck check = readLibrary(app->libraryFile(), meetingID);
        const std::string last = "round-" + std::to_string(round) + "-" + std::to_string(acknowledged.load());
        const std::string pending = "round-" + std::to_string(round) + "-" + std::to_string(inFlight.load());
        EXPECT_EQ(check.integrity, "ok") << "round " << round;
        const bool kept = check.title == last || check.title == pending;
        EXPECT_TRUE(kept) << "round " << round << ": title " << check.title << ", last acknowledged " << last;
        survived += check.integrity == "ok" && kept ? 1 : 0;
        lost += kept ? 0 : 1;
    }
    ASSERT_EQ(app->start(), LibraryStartup::opened) << app->standardError();
    printFaultCase("kill -9 during title writes", rounds, survived, lost);
}

}  // namespace
}  // namespace tandrel::faults
