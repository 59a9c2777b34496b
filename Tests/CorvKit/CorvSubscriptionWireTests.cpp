#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "Concurrency/CancellationError.hpp"
#include "CorvKit/CorvClient.hpp"
#include "CorvKit/CorvErrors.hpp"
#include "ServiceStandIn.hpp"
#include "Support/CorvTaskRun.hpp"

namespace tandrel {
namespace {

using testing::runCorv;
using testing::ServiceStandIn;

constexpr const char* kSubscribePath = "/v1/spaces/s/objects/query/subscribe";

struct SubscriptionServer {
    explicit SubscriptionServer(CorvSubscriptionLimits limits = {})
        : service({}, ServiceStandIn::Scheme::http),
          client(CorvClientConfiguration{"http://127.0.0.1:" + std::to_string(service.port()), std::chrono::seconds(15), limits}) {}
    ServiceStandIn service;
    CorvClient client;
};

struct Received {
    std::vector<CorvSubscriptionEvent> events;
    std::exception_ptr end;
};

Received drain(CorvSubscription& subscription) {
    Received received;
    try {
        while (std::optional<CorvSubscriptionEvent> event = runCorv(subscription.next())) {
            received.events.push_back(std::move(*event));
        }
    } catch (...) {
        received.end = std::current_exception();
    }
    return received;
}

template <class E>
E errorAs(const std::exception_ptr& end) {
    try {
        if (end) {
            std::rethrow_exception(end);
        }
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "ended with " << other.what();
        throw;
    }
    ADD_FAILURE() << "ended without an error";
    throw std::logic_error("no error");
}

const std::string kStream =
    "event: ready\n\n"
    ": keep-alive\n"
    "event: changes\r\ndata: [{\"versionId\": \"v1\", \"added\": [{\"id\": \"caf\xC3\xA9\", \"doc\": null}],\r\n"
    "data:  \"removed\": [{\"id\": \"r\", \"reason\": \"deleted\"}]}]\r\n\r\n"
    "event: changes\ndata: not json\n\n"
    "event: closed\ndata: {\"reason\": \"overflow\"}\n\n";

TEST(CorvSubscriptionWire, GivesTheSameEventsWhereverTheStreamIsCut) {
    SubscriptionServer kb;
    kb.service.serveStream(kSubscribePath, {{kStream}, {}});
    CorvSubscription whole = kb.client.subscribeObjects("s", {});
    const Received expected = drain(whole);
    EXPECT_EQ(expected.end, nullptr);
    ASSERT_EQ(expected.events.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<CorvSubscriptionEvent::Ready>(expected.events[0].value));
    const auto& batches = std::get<CorvSubscriptionEvent::Changes>(expected.events[1].value).batches;
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].added.at(0).id, "caf\xC3\xA9");
    EXPECT_FALSE(batches[0].added.at(0).doc);
    EXPECT_TRUE(batches[0].removed.at(0).isDeleted());
    EXPECT_EQ(std::get<CorvSubscriptionEvent::Closed>(expected.events[2].value).reason, CorvSubscriptionCloseReason::overflow());

    const ServiceStandIn::Request sent = kb.service.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.headers.find("Accept")->second, "text/event-stream");

    for (std::size_t cut = 1; cut < kStream.size(); ++cut) {
        kb.service.serveStream(kSubscribePath, {{kStream.substr(0, cut), kStream.substr(cut)}, {}});
        CorvSubscription subscription = kb.client.subscribeObjects("s", {});
        const Received received = drain(subscription);
        EXPECT_EQ(received.events, expected.events) << "cut at " << cut;
        EXPECT_EQ(received.end, nullptr) << "cut at " << cut;
    }
}

TEST(CorvSubscriptionWire, NothingAfterClosedIsDelivered) {
    SubscriptionServer kb;
    kb.service.serveStream(kSubscribePath, {{"event: closed\ndata: {}\n\nevent: changes\ndata: []\n\n", "event: changes\ndata: []\n\n"}, {}});
    CorvSubscription subscription = kb.client.subscribeObjects("s", {});
    const Received received = drain(subscription);
    ASSERT_EQ(received.events.size(), 1u);
    EXPECT_EQ(std::get<CorvSubscriptionEvent::Closed>(received.events[0].value).reason.rawValue, "");
    EXPECT_EQ(received.end, nullptr);
}

TEST(CorvSubscriptionWire, AStreamThatEndsUnclosedIsInterruptedAfterItsEvents) {
    SubscriptionServer kb;
    kb.service.serveStream(kSubscribePath, {{"event: ready\n\nevent: changes\ndata: []\n\n"}, {}});
    CorvSubscription subscription = kb.client.subscribeObjects("s", {});
    const Received received = drain(subscription);
    EXPECT_EQ(received.events.size(), 2u);
    EXPECT_EQ(errorAs<CorvClientError>(received.end), CorvClientError::subscriptionInterrupted());
}

TEST(CorvSubscriptionWire, AnErrorAnswerGivesNoEventAndItsError) {
    SubscriptionServer kb;
    kb.service.serve(kSubscribePath, ServiceStandIn::Reply::withStatus(404, "{\"error\": {\"code\": \"space.not_found\", \"message\": \"m\"}}\n\nevent: ready\n\n"));
    kb.service.serve("/v1/spaces/t/objects/query/subscribe", ServiceStandIn::Reply{500, std::string(1000, 'p'), "text/plain", {}});
    CorvSubscription missing = kb.client.subscribeObjects("s", {});
    const Received refused = drain(missing);
    EXPECT_TRUE(refused.events.empty());
    // The body is no envelope once event lines follow it.
    EXPECT_EQ(errorAs<CorvClientError>(refused.end).kind, CorvClientError::Kind::unexpectedStatus);

    kb.service.serve(kSubscribePath, ServiceStandIn::Reply::withStatus(404, "{\"error\": {\"code\": \"space.not_found\", \"message\": \"m\"}}"));
    CorvSubscription again = kb.client.subscribeObjects("s", {});
    const Received envelope = drain(again);
    EXPECT_TRUE(envelope.events.empty());
    EXPECT_EQ(errorAs<CorvServerError>(envelope.end), CorvServerError(404, "space.not_found", "m", {}));

    CorvSubscription failing = kb.client.subscribeObjects("t", {});
    EXPECT_EQ(errorAs<CorvClientError>(drain(failing).end), CorvClientError::unexpectedStatus(500, std::string(300, 'p')));
}

TEST(CorvSubscriptionWire, ALineLongerThanTheBoundEndsTheStreamBeforeTheRestArrives) {
    constexpr std::size_t kPartBytes = 64 * 1024;
    SubscriptionServer kb(CorvSubscriptionLimits{kPartBytes, kPartBytes, 1024, 1024 * 1024});
    // The stand-in holds its 100th part back until the stream has ended: a client that kept the
    // whole line would wait for it for ever.
    std::promise<void> ended;
    std::shared_future<void> released = ended.get_future().share();
    kb.service.serveStream(kSubscribePath, {std::vector<std::string>(200, std::string(kPartBytes, 'x')), [released](std::size_t index) {
                                                if (index == 100) {
                                                    released.wait();
                                                }
                                            }});
    CorvSubscription subscription = kb.client.subscribeObjects("s", {});
    const Received received = drain(subscription);
    ended.set_value();
    EXPECT_TRUE(received.events.empty());
    EXPECT_EQ(errorAs<CorvClientError>(received.end).kind, CorvClientError::Kind::subscriptionLimitExceeded);
}

TEST(CorvSubscriptionWire, EventsLeftUnreadPastTheirBoundEndTheStream) {
    SubscriptionServer kb(CorvSubscriptionLimits{1024, 1024, 1024, 10});
    std::string many;
    for (int index = 0; index < 20; ++index) {
        many += "event: ready\n\n";
    }
    kb.service.serveStream(kSubscribePath, {{many + "event: closed\n\n"}, {}});
    CorvSubscription subscription = kb.client.subscribeObjects("s", {});
    const Received received = drain(subscription);
    EXPECT_FALSE(received.events.empty());
    EXPECT_EQ(errorAs<CorvClientError>(received.end).kind, CorvClientError::Kind::subscriptionLimitExceeded);
}

TEST(CorvSubscriptionWire, DatasetOperationsSendTheFlatBody) {
    SubscriptionServer kb;
    kb.service.serveStream("/v1/spaces/s/query/subscribe", {{"event: closed\n\n"}, {}});
    kb.service.serve("/v1/spaces/s/query", ServiceStandIn::Reply::json(R"({"records": [{"id": "r"}], "hasNext": false})"));
    kb.service.serve("/v1/spaces/s/objects/c/1/chat/messages", ServiceStandIn::Reply::json(R"({"changeId": "c9"})"));
    const CorvSubscribeRequest request{std::nullopt, std::nullopt, 5, std::nullopt, std::nullopt, 16, std::nullopt};
    CorvSubscription subscription = kb.client.subscribeDataset("s", "o/1", "rows", request);
    EXPECT_EQ(drain(subscription).events.size(), 1u);
    EXPECT_EQ(runCorv(kb.client.queryDataset("s", "o/1", "rows", request)).records.size(), 1u);
    EXPECT_EQ(runCorv(kb.client.sendChatMessage("s", "c/1", {"hello", std::nullopt, std::nullopt, std::nullopt})).changeId, "c9");
    const std::vector<ServiceStandIn::Request> seen = kb.service.requests();
    ASSERT_EQ(seen.size(), 3u);
    const std::string flat = R"({"dataset":"rows","limit":5,"mailboxCapacity":16,"objectId":"o/1"})";
    EXPECT_EQ(seen[0].body, flat);
    EXPECT_EQ(seen[1].body, flat);
    EXPECT_EQ(seen[1].headers.find("Accept")->second, "application/json");
    EXPECT_EQ(seen[2].body, R"({"text":"hello"})");
}

TEST(CorvSubscriptionWire, CancellingTheWaitingConsumerEndsTheTransfer) {
    SubscriptionServer kb;
    std::promise<void> ended;
    std::shared_future<void> released = ended.get_future().share();
    kb.service.serveStream(kSubscribePath, {{"event: ready\n\n", "event: closed\n\n"}, [released](std::size_t index) {
                                                if (index == 1) {
                                                    released.wait();
                                                }
                                            }});
    CorvSubscription subscription = kb.client.subscribeObjects("s", {});
    EXPECT_TRUE(runCorv(subscription.next()));
    Task<std::optional<CorvSubscriptionEvent>> waiting = subscription.next();
    waiting.cancel();
    EXPECT_THROW(runCorv(waiting), CancellationError);
    ended.set_value();
}

}  // namespace
}  // namespace tandrel
