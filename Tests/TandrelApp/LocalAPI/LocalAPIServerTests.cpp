#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::RawLoopbackClient;
using testing::TemporaryDirectory;

const std::string serverToken = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFG";

struct Response {
    int status = 0;
    std::string head;
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
    std::string header(const std::string& name) const {
        const std::size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos) {
            return "";
        }
        const std::size_t start = at + name.size() + 4;
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

Response parseResponse(const std::string& bytes) {
    Response response;
    const std::size_t end = bytes.find("\r\n\r\n");
    response.head = bytes.substr(0, end);
    response.body = end == std::string::npos ? "" : bytes.substr(end + 4);
    if (bytes.size() > 12) {
        response.status = std::stoi(bytes.substr(9, 3));
    }
    return response;
}

// A server on a free port over a real library file, with a few meetings and dictations in it.
class LocalAPIServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            DictationStore writer(directory / "recorder.db");
            writer.prepareForUse();
            folder = writer.createFolder("Clients");
            const Date start = dateFromSecondsSince1970(1767261600);
            MeetingWriteValues first{"Planning", std::nullopt, start, start + std::chrono::duration<double>(60),
                                     "we discussed the roadmap", "", std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            writer.insertMeeting(first, MeetingSource::meeting, {});
            MeetingWriteValues second = first;
            second.title = "Hiring";
            second.rawTranscript = "Her " + std::string(70, 'x') + " RÉSUMÉ " + std::string(70, 'y') + " was fine";
            hiring = writer.insertMeeting(second, MeetingSource::meeting, {});
            writer.moveMeeting(hiring, folder);
            writer.insertDictation("note to self", 2, "Editor", "dictation", start, start);
        }
        restart(limits);
    }

    // A fresh server over the same library with these limits, listening.
    void restart(LocalAPIServer::Limits chosen) {
        if (server) {
            server->stopSynchronously();
            runBlocking(server->drainRequestTasksForApplicationTermination());
        }
        auto store = std::make_unique<DictationStore>(directory / "recorder.db");
        serverStore = store.get();
        server = LocalAPIServer::create(std::move(store), SystemClock::shared(), BackgroundPool::shared(), chosen);
        ASSERT_TRUE(server->setDatabaseAvailability(LocalAPIDatabaseAvailability::available));
        listen(settings);
    }

    static LocalAPIServer::Limits testLimits() {
        LocalAPIServer::Limits chosen;
        chosen.headTimeout = 1500ms;
        chosen.requestTimeout = 1500ms;
        chosen.maxPendingConnections = 8;
        chosen.maxConnections = 8;
        chosen.writeTimeout = 1500ms;
        chosen.heartbeatInterval = 1h;
        return chosen;
    }

    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server->boundPort()) + "\r\n"; }

    // An event-stream subscription that has said hello; none when the server did not take it.
    std::unique_ptr<RawLoopbackClient> subscribe() {
        auto subscriber = std::make_unique<RawLoopbackClient>(server->boundPort());
        subscriber->send("GET /v1/events HTTP/1.1\r\n" + host() + "Authorization: Bearer " + serverToken + "\r\n\r\n");
        if (!subscriber->readUntilContains("event: hello\ndata: {\"app\":\"tandrel\"}\n\n", 5s)) {
            return nullptr;
        }
        return subscriber;
    }

    void TearDown() override {
        server->stopSynchronously();
        runBlocking(server->drainRequestTasksForApplicationTermination());
    }

    void listen(LocalAPIServer::Settings applied) {
        server->apply(applied);
        waitFor([&] { return server->boundPort() != 0; });
        ASSERT_NE(server->boundPort(), 0);
    }

    static void waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
    }

    static void runBlocking(Task<void> task) {
        task.startDetached(BackgroundPool::shared());
        waitFor([&] { return task.isDone(); }, 10s);
    }

    Response exchange(const std::string& bytes) {
        RawLoopbackClient client(server->boundPort());
        client.send(bytes);
        return parseResponse(client.readUntilClosed(5s).value_or(""));
    }

    Response request(const std::string& method, const std::string& target, const std::string& extraHeaders = "",
                     const std::string& body = "", const std::string& bearer = serverToken) {
        std::string bytes = method + " " + target + " HTTP/1.1\r\n" + host();
        if (!bearer.empty()) {
            bytes += "Authorization: Bearer " + bearer + "\r\n";
        }
        if (!body.empty()) {
            bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        return exchange(bytes + extraHeaders + "\r\n" + body);
    }

    TemporaryDirectory directory;
    std::int64_t folder = 0;
    std::int64_t hiring = 0;
    LocalAPIServer::Settings settings{0, serverToken, true, true};
    LocalAPIServer::Limits limits = testLimits();
    std::shared_ptr<LocalAPIServer> server;
    // The server's own store, to hold a query of the server open.
    DictationStore* serverStore = nullptr;
};

// Holds the first statement that runs on a connection inside SQLite's progress callback until
// released: a query of the server that is in progress for as long as a test says.
struct HeldQuery {
    std::promise<void> entered;
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    std::atomic<bool> holding{false};

    void install(DictationStore& store) {
        store.withDatabase([this](sqlite3* db) {
            sqlite3_progress_handler(db, 1, &HeldQuery::progress, this);
            return 0;
        });
    }
    static int progress(void* context) {
        auto* held = static_cast<HeldQuery*>(context);
        if (!held->holding.exchange(true)) {
            held->entered.set_value();
            held->release.wait();
        }
        return 0;
    }
};

TEST_F(LocalAPIServerTest, OpenRoutesAnswerWithoutATokenAndProtectedOnesRefuseAWrongOne) {
    const Response health = request("GET", "/v1/health", "", "", "");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json(), nlohmann::json::parse(R"({"status":"ok","app":"tandrel"})"));
    EXPECT_EQ(health.header("Connection"), "close");
    EXPECT_EQ(request("GET", "/llms.txt", "", "", "").status, 200);
    EXPECT_EQ(request("GET", "/v1/openapi.json", "", "", "").header("Content-Type"), "application/json; charset=utf-8");

    const Response missing = request("GET", "/v1/meetings", "", "", "");
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(missing.json()["error"], "missing or invalid bearer token");
    EXPECT_EQ(request("GET", "/v1/meetings", "", "", std::string(serverToken.size(), 'z')).status, 401);
    EXPECT_EQ(request("get", "/v1/meetings").status, 200);
    EXPECT_EQ(exchange("GET\r\n\r\n").body, "Bad request");
    EXPECT_EQ(request("DELETE", "/v1/meetings/1").status, 405);
    EXPECT_EQ(request("POST", "/v1/events").status, 405);
}

TEST_F(LocalAPIServerTest, AHealthRequestIsAnsweredWhileASearchIsInProgress) {
    // Everything the test sends is made up front: nothing here may wait for the server's queue.
    const std::uint16_t port = server->boundPort();
    const std::string headers = host() + "Authorization: Bearer " + serverToken + "\r\n\r\n";
    HeldQuery held;
    held.install(*serverStore);
    RawLoopbackClient searching(port);
    searching.send("GET /v1/search?q=roadmap HTTP/1.1\r\n" + headers);
    ASSERT_EQ(held.entered.get_future().wait_for(5s), std::future_status::ready);

    // The search holds the library, not the network queue: other requests and the event stream go on.
    RawLoopbackClient checking(port);
    checking.send("GET /v1/health HTTP/1.1\r\n" + headers);
    const Response health = parseResponse(checking.readUntilClosed(5s).value_or(""));
    RawLoopbackClient subscriber(port);
    subscriber.send("GET /v1/events HTTP/1.1\r\n" + headers);
    const bool subscribed = subscriber.readUntilContains("event: hello\n", 5s).has_value();
    held.released.set_value();
    EXPECT_EQ(health.status, 200);
    EXPECT_TRUE(subscribed);
    const Response search = parseResponse(searching.readUntilClosed(5s).value_or(""));
    EXPECT_EQ(search.status, 200);
    EXPECT_EQ(search.json()["results"].size(), 1u);
}

TEST_F(LocalAPIServerTest, AnUnavailableLibraryAnswers503ButKeepsTheGuideReadable) {
    ASSERT_TRUE(server->setDatabaseAvailability(LocalAPIDatabaseAvailability::unavailable));
    const Response health = request("GET", "/v1/health", "", "", "");
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.json()["status"], "unavailable");
    const Response unauthenticated = request("GET", "/v1/meetings", "", "", "");
    EXPECT_EQ(unauthenticated.status, 503);
    EXPECT_EQ(unauthenticated.json()["reason"], "database_unavailable");
    EXPECT_EQ(request("GET", "/llms.txt", "", "", "").status, 200);
    EXPECT_EQ(request("GET", "/v1/openapi.json", "", "", "").status, 200);

    ASSERT_TRUE(server->setDatabaseAvailability(LocalAPIDatabaseAvailability::available));
    EXPECT_EQ(request("GET", "/v1/health").status, 200);
}

TEST_F(LocalAPIServerTest, IntakeBoundsWhatAPeerCanSendAndHold) {
    const std::string head = "POST /v1/health HTTP/1.1\r\n" + host() + "X-Pad: ";
    const auto ofSize = [&](std::size_t size) { return head + std::string(size - head.size() - 4, 'p') + "\r\n\r\n"; };
    const Response tooLarge = exchange(ofSize(1048577));
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.head.substr(0, 30), "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(tooLarge.body, "Payload too large");
    EXPECT_EQ(exchange(ofSize(1048576)).status, 200);

    {
        // Byte by byte, head and body: answered once the declared body is complete.
        RawLoopbackClient client(server->boundPort());
        const std::string bytes = "POST /v1/chat/completions HTTP/1.1\r\n" + host() + "Authorization: Bearer " +
                                  serverToken + "\r\nContent-Length: 2\r\n\r\n{}";
        for (const char byte : bytes) {
            client.send(std::string(1, byte));
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(parseResponse(client.readUntilClosed(5s).value_or("")).status, 503);  // no model handler
    }
    {
        // A request that never completes is closed after the time-out, unanswered.
        RawLoopbackClient client(server->boundPort());
        client.send("GET /v1/health HTTP/1.1\r\n");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(client.readUntilClosed(5s), std::optional<std::string>(""));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    }
    {
        // Arrivals beyond the share of pending connections push out the oldest idle one with 503
        // and Retry-After; one that is sending its request is still served.
        RawLoopbackClient sending(server->boundPort());
        sending.send("GET /v1/health HTTP/1.1\r\n");
        std::vector<std::unique_ptr<RawLoopbackClient>> idle;
        for (int index = 0; index < 12; ++index) {
            idle.push_back(std::make_unique<RawLoopbackClient>(server->boundPort()));
        }
        const Response pushedOut = parseResponse(idle.front()->readUntilClosed(5s).value_or(""));
        EXPECT_EQ(pushedOut.status, 503);
        EXPECT_EQ(pushedOut.header("Retry-After"), "1");
        EXPECT_EQ(pushedOut.json()["error"], "too many connections");
        sending.send(host() + "\r\n");
        EXPECT_EQ(parseResponse(sending.readUntilClosed(5s).value_or("")).status, 200);
    }
}

TEST_F(LocalAPIServerTest, IdleConnectionsReplacedAsTheyCloseDoNotLockOutAClientWithTheToken) {
    // The application's share of pending connections.
    LocalAPIServer::Limits flooded = limits;
    flooded.maxPendingConnections = LocalAPIServer::Limits{}.maxPendingConnections;
    restart(flooded);
    std::atomic<bool> holding{true};
    std::atomic<int> pushedOut{0};
    // Keeps three times the share of idle connections open, replacing each one the server drops.
    std::thread holder([&] {
        std::vector<std::unique_ptr<RawLoopbackClient>> idle;
        while (holding) {
            while (idle.size() < 3 * flooded.maxPendingConnections) {
                idle.push_back(std::make_unique<RawLoopbackClient>(server->boundPort()));
            }
            for (auto& connection : idle) {
                if (connection->readUntilClosed(5ms)) {
                    ++pushedOut;
                    connection = std::make_unique<RawLoopbackClient>(server->boundPort());
                }
            }
        }
    });
    waitFor([&] { return pushedOut > 20; });
    int served = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        served += request("GET", "/v1/meetings?limit=1").status == 200 ? 1 : 0;
    }
    holding = false;
    holder.join();
    EXPECT_GT(pushedOut, 20);
    EXPECT_EQ(served, 50);
}

TEST_F(LocalAPIServerTest, EveryRouteAnswersOnlyItsOwnHostAndOrigin) {
    const std::string port = std::to_string(server->boundPort());
    struct Case {
        std::string headers;
        int status;
    };
    const Case cases[] = {
        {"Host: evil.example\r\n", 421},
        {"Host: evil.example:" + port + "\r\n", 421},
        {"Host: 127.0.0.1\r\n", 421},
        {"", 421},
        {"Host: LOCALHOST:" + port + "\r\n", 200},
        {"Host: [::1]:" + port + "\r\n", 200},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: null\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: https://localhost:" + port + "\r\n", 403},
        {"Host: 127.0.0.1:" + port + "\r\nOrigin: http://localhost:" + port + "\r\n", 200},
    };
    for (const std::string target : {"/v1/health", "/llms.txt", "/v1/openapi.json", "/v1/meetings"}) {
        for (const Case& c : cases) {
            const Response response = exchange("GET " + target + " HTTP/1.1\r\n" + c.headers + "Authorization: Bearer " +
                                               serverToken + "\r\n\r\n");
            EXPECT_EQ(response.status, c.status) << target << " with " << c.headers;
        }
    }
    const Response misdirected = exchange("GET /v1/health HTTP/1.1\r\nHost: evil.example\r\n\r\n");
    EXPECT_EQ(misdirected.head.substr(0, 32), "HTTP/1.1 421 Misdirected Request");
    EXPECT_EQ(misdirected.json()["error"], "unknown host");
}

TEST_F(LocalAPIServerTest, ABusyPortIsTriedAgainUntilItIsFree) {
    // Another program listening on the port.
    const std::uint16_t port = testing::freeLoopbackPort();
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 4), 0);

    LocalAPIServer::Settings onHeldPort = settings;
    onHeldPort.port = port;
    server->apply(onHeldPort);
    waitFor([&] { return server->listenProblem().has_value(); });
    EXPECT_EQ(server->listenProblem(), "Local API: port " + std::to_string(port) + " is in use by pid " +
                                           std::to_string(::getpid()) + "; retrying");
    EXPECT_EQ(server->boundPort(), 0);
    ::close(holder);
    waitFor([&] { return server->boundPort() == port; }, 10s);
    EXPECT_EQ(server->boundPort(), port);
    EXPECT_EQ(server->listenProblem(), std::nullopt);
    EXPECT_EQ(request("GET", "/v1/health").status, 200);
}

TEST_F(LocalAPIServerTest, ReadsTheLibrary) {
    const Response page = request("GET", "/v1/meetings?limit=0");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.json().size(), 1u);
    EXPECT_EQ(page.json()[0]["title"], "Hiring");
    EXPECT_EQ(page.header("X-Total-Count"), "2");
    EXPECT_EQ(request("GET", "/v1/meetings?folder_id=" + std::to_string(folder)).header("X-Total-Count"), "1");
    EXPECT_EQ(request("GET", "/v1//meetings/").json().size(), 2u);

    const Response search = request("GET", "/v1/search?q=%20resume%20");
    ASSERT_EQ(search.status, 200);
    const nlohmann::json found = search.json();
    EXPECT_EQ(found["query"], "resume");
    ASSERT_EQ(found["results"].size(), 1u);
    EXPECT_EQ(found["results"][0]["matched_field"], "transcript");
    const std::string snippet = found["results"][0]["snippet"];
    EXPECT_TRUE(snippet.starts_with("…") && snippet.ends_with("…")) << snippet;
    EXPECT_NE(snippet.find("RÉSUMÉ"), std::string::npos);

    struct Case {
        std::string target;
        int status;
        std::string error;
    };
    const Case refusals[] = {
        {"/v1/search?q=%20", 400, "q required"},
        {"/v1/search?q=a&type=", 400, "type must be all, meetings, or dictations"},
        {"/v1/meetings/999/notes/x", 404, "meeting not found"},
        {"/v1/meetings/" + std::to_string(hiring) + "/x", 404, "unknown path"},
        {"/v1/Meetings", 404, "unknown path"},
        {"/v2/meetings", 404, "unknown path"},
    };
    for (const Case& c : refusals) {
        const Response response = request("GET", c.target);
        EXPECT_EQ(response.status, c.status) << c.target;
        EXPECT_EQ(response.json()["error"], c.error) << c.target;
    }

    const nlohmann::json transcript = request("GET", "/v1/meetings/+" + std::to_string(hiring) + "/transcript").json();
    EXPECT_TRUE(transcript["cleaned_transcript"].is_null());
    EXPECT_EQ(request("GET", "/v1/folders").json()[0]["meeting_count"], 1);
    EXPECT_EQ(request("GET", "/v1/dictations").header("X-Total-Count"), "1");
    EXPECT_EQ(request("GET", "/v1/stats").json()["dictations"]["total_sessions"], 1);
}

TEST_F(LocalAPIServerTest, RenamesAMeetingAndAnnouncesTheChange) {
    std::atomic<int> announced{0};
    std::optional<AppNotificationObserver> observer;
    try {
        observer.emplace(AppNotifications::dataDidChange, [&] { ++announced; });
    } catch (const std::exception&) {
        GTEST_SKIP() << "no session bus";
    }
    const Response renamed = request("PATCH", "/v1/meetings/" + std::to_string(hiring) + "/?title=%20x%20");
    EXPECT_EQ(renamed.status, 200);
    EXPECT_EQ(renamed.json(), nlohmann::json({{"ok", true}, {"id", hiring}, {"title", "x"}}));
    EXPECT_EQ(request("GET", "/v1/meetings/" + std::to_string(hiring)).json()["title"], "x");
    // Other test programs on the shared test bus announce changes of their own, so this can
    // only tell that the rename was announced, not that it was announced once.
    waitFor([&] { return announced > 0; });
    EXPECT_GE(announced, 1);

    EXPECT_EQ(request("PATCH", "/v1/meetings/999?title=y").status, 404);
    EXPECT_EQ(request("PATCH", "/v1/meetings/1?title=%20").json()["error"], "title required");
    EXPECT_EQ(request("PATCH", "/v1/meetings/1/title?title=y").json()["error"], "unknown path");
    listen({0, serverToken, false, true});
    EXPECT_EQ(request("PATCH", "/v1/meetings/1").json()["error"], "control disabled");
}

TEST_F(LocalAPIServerTest, TheEventStreamSaysHelloThenForwardsEventsUntilTheLibraryGoes) {
    // Other test programs on the shared test bus announce library changes of their own at any
    // moment: a "data_changed" frame may come anywhere, everything else comes once and in order.
    const std::string dataChanged = "event: data_changed\ndata: {}\n\n";
    const auto withoutDataChanged = [&](std::string text) {
        for (std::size_t at = text.find(dataChanged); at != std::string::npos; at = text.find(dataChanged)) {
            text.erase(at, dataChanged.size());
        }
        return text;
    };
    const std::string hello = "event: hello\ndata: {\"app\":\"tandrel\"}\n\n";
    const std::string notesReady = "event: notes_ready\ndata: {\"meeting_id\":3,\"title\":\"Hiring\"}\n\n";
    RawLoopbackClient subscriber(server->boundPort());
    subscriber.send("GET /v1/events HTTP/1.1\r\n" + host() + "Authorization: Bearer " + serverToken + "\r\n\r\n");
    EXPECT_EQ(subscriber.readUntilContains(hello, 5s),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: keep-alive"
              "\r\n\r\n" + hello);
    server->publishEvent(LocalAPILifecycleEvent{LocalAPILifecycleEvent::NotesReady{3, "Hiring"}});
    EXPECT_EQ(withoutDataChanged(subscriber.readUntilContains(notesReady, 5s).value_or("<nothing>")), notesReady);
    // The session-bus signal that the command-line tool posts after changing the library.
    AppNotifications::postDataDidChange();
    EXPECT_TRUE(subscriber.readUntilContains(dataChanged, 5s));
    ASSERT_TRUE(server->setDatabaseAvailability(LocalAPIDatabaseAvailability::unavailable));
    EXPECT_EQ(withoutDataChanged(subscriber.readUntilClosed(5s).value_or("<still open>")), "");
    EXPECT_EQ(request("GET", "/v1/events").status, 503);
}

TEST_F(LocalAPIServerTest, ASubscriberThatGoesAwayFreesItsSlotAtOnce) {
    // Three times as many subscriptions as there are slots, each dropped after its hello.
    for (std::size_t index = 0; index < 3 * limits.maxConnections; ++index) {
        std::unique_ptr<RawLoopbackClient> subscriber;
        waitFor([&] { return (subscriber = subscribe()) != nullptr; });
        ASSERT_NE(subscriber, nullptr) << "subscription " << index;
    }
    // Every slot is free again: as many subscribers as slots are taken, and a further request
    // with the token is told to come back rather than reset.
    std::vector<std::unique_ptr<RawLoopbackClient>> held;
    waitFor([&] {
        if (auto subscriber = subscribe()) {
            held.push_back(std::move(subscriber));
        }
        return held.size() == limits.maxConnections;
    });
    ASSERT_EQ(held.size(), limits.maxConnections);
    const Response busy = request("GET", "/v1/meetings");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.header("Retry-After"), "1");
    EXPECT_EQ(request("GET", "/v1/health", "", "", "").status, 200);
    held.pop_back();
    waitFor([&] { return request("GET", "/v1/meetings").status == 200; });
    EXPECT_EQ(request("GET", "/v1/meetings").status, 200);
}

TEST_F(LocalAPIServerTest, ASubscriberThatStopsReadingIsDroppedAndOthersStillReceive) {
    std::unique_ptr<RawLoopbackClient> stalled = subscribe();
    std::unique_ptr<RawLoopbackClient> reading = subscribe();
    ASSERT_TRUE(stalled && reading);
    // More than the socket buffers hold, published at the pace of the subscriber that reads.
    const std::string large = "\"" + std::string(64 * 1024, 'x') + "\"";
    for (int index = 0; index < 250; ++index) {
        server->publishEvent("large", large);
        ASSERT_TRUE(reading->readUntilContains("x\"\n\n", 10s).has_value()) << "frame " << index;
    }
    EXPECT_TRUE(stalled->readUntilClosed(20s).has_value());
    server->publishEvent("last", "{}");
    EXPECT_TRUE(reading->readUntilContains("event: last\ndata: {}\n\n", 10s).has_value());
}

TEST_F(LocalAPIServerTest, SubscribersAreSentAHeartbeatComment) {
    LocalAPIServer::Limits frequent = limits;
    frequent.heartbeatInterval = 50ms;
    restart(frequent);
    std::unique_ptr<RawLoopbackClient> subscriber = subscribe();
    ASSERT_NE(subscriber, nullptr);
    EXPECT_EQ(subscriber->readUntilContains("\n\n", 5s), std::optional<std::string>(": heartbeat\n\n"));
    EXPECT_EQ(subscriber->readUntilContains("\n\n", 5s), std::optional<std::string>(": heartbeat\n\n"));
}

// A control handler whose recording becomes live after a given number of status reads.
LocalAPIControlHandler controlHandler(std::shared_ptr<std::atomic<int>> statusReads, int liveAfter) {
    LocalAPIControlHandler handler;
    handler.status = [statusReads, liveAfter](LocalAPIDatabaseReadinessLease) -> Task<LocalAPIRecordingStatus> {
        const int reads = ++*statusReads;
        co_return LocalAPIRecordingStatus{reads > liveAfter, reads <= liveAfter, 5, "Meeting", std::nullopt, std::nullopt};
    };
    handler.startRecording = [](std::optional<std::string>, LocalAPIDatabaseReadinessLease) -> Task<LocalAPIControlResult> {
        LocalAPIRecordingStatus starting;
        starting.isStarting = true;
        co_return LocalAPIControlResult{LocalAPIControlResult::Ok{starting}};
    };
    handler.stopRecording = [](LocalAPIDatabaseReadinessLease) -> Task<LocalAPIControlResult> {
        co_return LocalAPIControlResult{LocalAPIControlResult::Conflict{"no recording in progress"}};
    };
    handler.renameRecording = [](std::string, LocalAPIDatabaseReadinessLease) -> Task<LocalAPIControlResult> {
        co_return LocalAPIControlResult{LocalAPIControlResult::Failed{"could not rename recording"}};
    };
    return handler;
}

TEST_F(LocalAPIServerTest, RecordingControlAnswersThroughTheInstalledHandler) {
    EXPECT_EQ(request("GET", "/v1/recording/status").json()["error"], "recorder not available");
    auto reads = std::make_shared<std::atomic<int>>(0);
    server->setControlHandler(controlHandler(reads, 2));

    const Response waited = request("POST", "/v1/recording/start?title=A&wait=true");
    EXPECT_EQ(waited.status, 200);
    EXPECT_EQ(waited.json()["ready"], true);
    EXPECT_EQ(waited.json()["status"]["is_recording"], true);
    EXPECT_EQ(*reads, 3);
    EXPECT_FALSE(request("POST", "/v1/recording/start?wait=TRUE").json().contains("ready"));

    const Response conflict = request("POST", "/v1/recording/stop");
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.json()["error"], "no recording in progress");
    EXPECT_TRUE(conflict.json()["status"].contains("is_starting"));
    EXPECT_EQ(request("PATCH", "/v1/recording/current?title=B").status, 500);
    EXPECT_EQ(request("PATCH", "/v1/recording/current?title=%20").json()["error"], "title required");
    EXPECT_EQ(request("POST", "/v1/recording/status").status, 405);
    EXPECT_EQ(request("POST", "/v1/recording/start/").status, 404);

    // A recorder that cannot start answers 503 with its reason, also when asked to wait.
    LocalAPIControlHandler refusing = controlHandler(reads, 0);
    refusing.startRecording = [](std::optional<std::string>, LocalAPIDatabaseReadinessLease) -> Task<LocalAPIControlResult> {
        co_return LocalAPIControlResult{LocalAPIControlResult::Unavailable{"install a model", "transcription_model_missing"}};
    };
    server->setControlHandler(refusing);
    for (const char* path : {"/v1/recording/start", "/v1/recording/start?wait=true"}) {
        const Response refused = request("POST", path);
        EXPECT_EQ(refused.status, 503) << path;
        EXPECT_EQ(refused.json()["error"], "install a model") << path;
        EXPECT_EQ(refused.json()["reason"], "transcription_model_missing") << path;
    }

    listen({0, serverToken, false, true});
    EXPECT_EQ(request("GET", "/v1/recording/status").json()["error"], "control disabled");
}

TEST_F(LocalAPIServerTest, ACancelledWaitForARecordingEndsItsRequest) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    server->setControlHandler(controlHandler(reads, 1000000));
    RawLoopbackClient client(server->boundPort());
    client.send("POST /v1/recording/start?wait=1 HTTP/1.1\r\n" + host() + "Authorization: Bearer " + serverToken + "\r\n\r\n");
    waitFor([&] { return *reads > 1; });
    ASSERT_GT(*reads, 1);

    // A settings change cancels the request but leaves the library available: the wait must end
    // on the cancellation itself, and the listener comes back once the request has retired.
    const auto started = std::chrono::steady_clock::now();
    listen({0, "changed-token", true, true});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    const int readsAtEnd = *reads;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(*reads, readsAtEnd);
    EXPECT_EQ(client.readUntilClosed(2s), std::optional<std::string>(""));

    server->stopSynchronously();
    runBlocking(server->drainRequestTasksForApplicationTermination());
    EXPECT_TRUE(server->isSettledForApplicationTermination());
}

TEST_F(LocalAPIServerTest, ModelAndTranscriptionRoutesFollowTheirSwitchesAndHandlers) {
    const std::string chat = R"({"messages":[{"role":"user","content":"hello"}]})";
    EXPECT_EQ(request("POST", "/v1/chat/completions", "", chat).json()["error"], "local model not available");
    EXPECT_EQ(request("POST", "/v1/transcribe?path=/x").json()["error"], "recorder not available");

    LocalAPIModelHandler models;
    models.listModels = [](LocalAPIDatabaseReadinessLease) -> Task<std::vector<LocalAPIServedModel>> {
        co_return std::vector<LocalAPIServedModel>{{"tiny", "Tiny", 256}};
    };
    models.chat = [](std::string system, std::string user, std::optional<std::string> model,
                     LocalAPIDatabaseReadinessLease) -> Task<std::string> {
        if (model) {
            throw LocalAPIModelError(LocalAPIModelError::Case::noModel, "model not downloaded: " + *model);
        }
        if (user == "cut") {
            co_return std::string("ends inside a character \xe2\x82");
        }
        co_return "echo " + system + "|" + user;
    };
    server->setModelHandler(models);
    EXPECT_EQ(request("GET", "/v1/models").json()["data"][0]["owned_by"], "tandrel");
    const nlohmann::json completion = request("POST", "/v1/chat/completions", "", chat).json();
    EXPECT_EQ(completion["model"], "local");
    EXPECT_EQ(completion["choices"][0]["message"]["content"], "echo |hello");
    const Response noModel =
        request("POST", "/v1/chat/completions", "", R"({"model":"big","messages":[{"content":"x"}]})");
    EXPECT_EQ(noModel.status, 400);
    EXPECT_EQ(noModel.json()["error"], "model not downloaded: big");
    EXPECT_EQ(request("POST", "/v1/chat/completions", "", "[]").status, 400);
    const Response cut = request("POST", "/v1/chat/completions", "", R"({"messages":[{"content":"cut"}]})");
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.json()["choices"][0]["message"]["content"], "ends inside a character \uFFFD");
    EXPECT_EQ(request("POST", "/v1/models").status, 405);

    LocalAPITranscribeHandler transcribe;
    transcribe.start = [](std::string path, LocalAPIDatabaseReadinessLease) -> Task<LocalAPITranscribeStartResult> {
        co_return LocalAPITranscribeStartResult{LocalAPITranscribeStartResult::Invalid{"no file at " + path}};
    };
    transcribe.job = [](std::string, LocalAPIDatabaseReadinessLease) -> Task<std::optional<LocalAPITranscribeJob>> {
        co_return std::nullopt;
    };
    server->setTranscribeHandler(transcribe);
    EXPECT_EQ(request("POST", "/v1/transcribe?path=%20/a.wav%20").json()["error"], "no file at /a.wav");
    EXPECT_EQ(request("POST", "/v1/transcribe?path=%20").json()["error"], "path required");
    EXPECT_EQ(request("GET", "/v1/transcribe/abc").json()["error"], "unknown job");
    EXPECT_EQ(request("GET", "/v1/transcribe/a/b").json()["error"], "unknown path");
    EXPECT_EQ(request("GET", "/v1/transcribe").status, 405);

    listen({0, serverToken, false, false});
    EXPECT_EQ(request("POST", "/v1/chat/completions", "", "not json").json()["error"], "model serving disabled");
    EXPECT_EQ(request("POST", "/v1/transcribe?path=/a").json()["error"], "control disabled");
}

TEST_F(LocalAPIServerTest, ChangedSettingsRestartTheListenerAndAnEmptyTokenKeepsItDown) {
    const std::uint16_t first = server->boundPort();
    server->apply(settings);
    EXPECT_EQ(server->boundPort(), first);
    listen({0, "other-token", true, true});
    EXPECT_EQ(request("GET", "/v1/meetings").status, 401);
    EXPECT_EQ(request("GET", "/v1/meetings", "", "", "other-token").status, 200);

    server->apply(LocalAPIServer::Settings{0, "", true, true});
    waitFor([&] { return server->boundPort() == 0; });
    EXPECT_EQ(server->boundPort(), 0);
    server->apply(std::nullopt);
    EXPECT_EQ(server->currentPort(), LocalAPIServer::defaultPort);
}

TEST_F(LocalAPIServerTest, TextThatIsNotUTF8IsRefusedWith400OnEveryRoute) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    server->setControlHandler(controlHandler(reads, 0));
    const std::pair<std::string, std::string> requests[] = {
        {"GET", "/v1/search?q=%FF"},
        {"GET", "/v1/search?q=a&type=%E9"},
        {"PATCH", "/v1/meetings/1?title=R%E9union"},
        {"POST", "/v1/recording/start?title=Caf%E9"},
        {"PATCH", "/v1/recording/current?title=%C3"},
        {"POST", "/v1/transcribe?path=/tmp/%FF.wav"},
        {"GET", "/v1/meetings/%FF"},
    };
    for (const auto& [method, target] : requests) {
        const Response response = request(method, target);
        EXPECT_EQ(response.status, 400) << method << " " << target;
        EXPECT_EQ(response.body, R"({"error":"request text is not valid UTF-8"})") << method << " " << target;
    }
    EXPECT_EQ(*reads, 0);
    LocalAPIModelHandler models;
    models.chat = [](std::string, std::string, std::optional<std::string>, LocalAPIDatabaseReadinessLease) -> Task<std::string> {
        co_return "unreachable";
    };
    server->setModelHandler(models);
    EXPECT_EQ(request("POST", "/v1/chat/completions", "", "{\"messages\":[{\"content\":\"Caf\xE9\"}]}").status, 400);
}

}  // namespace
}  // namespace tandrel
