#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "Concurrency/BackgroundPool.hpp"
#include "Platform/Http/HttpTransportError.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyDispatchScope.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "ServiceStandIn.hpp"
#include "Support/ProcessingFixtures.hpp"
#include "Support/SummaryStandIns.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelApp/Summaries/MeetingProcessingAuthorizationScope.hpp"
#include "TandrelApp/Summaries/MeetingProcessingTransport.hpp"

namespace tandrel {
namespace {

using testing::ServiceStandIn;
using Code = MeetingProcessingAuthorizationError::Code;
using Operation = MeetingProcessingOperation;
using Reply = ServiceStandIn::Reply;

constexpr const char* chatAnswer = R"({"choices":[{"message":{"content":"done"}}]})";
constexpr const char* openRouterPath = "/api/v1/chat/completions";

struct Scopes {
    std::optional<MeetingProcessingAuthorization> authorization;
    std::optional<CloudEgressPrivacyProjection> projection;
    std::optional<MeetingProcessingLiveDispatchValidator> validator;
};

platform::HttpRequest chatRequest(const std::string& url, const std::string& user = "hello") {
    platform::HttpRequest request(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = nlohmann::json{{"model", "m"}, {"messages", {{{"role", "user"}, {"content", user}}}}}.dump();
    return request;
}

CloudEgressPrivacyProjection projectionOf(const std::string& text) {
    return testing::blockingWait(CloudEgressPrivacyGateway{testing::meetingDetector()}.makeOperation()->project({{"chat_user", text}}),
                                 BackgroundPool::shared());
}

// The request sent under the given bindings: the exchange, or the error that stopped it.
struct Outcome {
    std::optional<platform::HttpExchange> exchange;
    std::exception_ptr error;

    std::optional<Code> authorizationFailure() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const MeetingProcessingAuthorizationError& failure) {
            return failure.errorCode();
        } catch (...) {
        }
        return std::nullopt;
    }
};

template <typename R>
Task<R> bound(Task<R> task, const Scopes& scopes) {
    if (scopes.validator) {
        task = MeetingProcessingLiveDispatchScope::withValidator(*scopes.validator, std::move(task));
    }
    if (scopes.projection) {
        task = CloudEgressPrivacyDispatchScope::withPermit(CloudEgressPrivacyDispatchPermit(*scopes.projection), std::move(task));
    }
    if (scopes.authorization) {
        task = MeetingProcessingAuthorizationScope::withAuthorization(*scopes.authorization, std::move(task));
    }
    return task;
}

Outcome sendUnder(ManualExecutor& main, platform::HttpRequest request, const Scopes& scopes) {
    Task<platform::HttpExchange> task = MeetingProcessingTransport::data(std::move(request));
    if (scopes.validator) {
        task = MeetingProcessingLiveDispatchScope::withValidator(*scopes.validator, std::move(task));
    }
    if (scopes.projection) {
        task = CloudEgressPrivacyDispatchScope::withPermit(CloudEgressPrivacyDispatchPermit(*scopes.projection), std::move(task));
    }
    if (scopes.authorization) {
        task = MeetingProcessingAuthorizationScope::withAuthorization(*scopes.authorization, std::move(task));
    }
    Outcome outcome;
    try {
        outcome.exchange = testing::runOnMain(main, std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

class MeetingProcessingTransportTest : public ::testing::Test {
protected:
    ManualExecutor main;
    std::shared_ptr<std::optional<AppConfig>> live = std::make_shared<std::optional<AppConfig>>();

    MeetingProcessingLiveDispatchValidator validatorFor(const MeetingProcessingAuthorization& authorization, const AppConfig& config) {
        *live = config;
        return {authorization, testing::liveProvider(main, live)};
    }
};

TEST_F(MeetingProcessingTransportTest, RefusesBeforeSendingAnythingThatIsNotTheAuthorisedRequest) {
    ServiceStandIn ollama({"localhost:11434", "localhost:11435"}, ServiceStandIn::Scheme::http);
    ollama.serve("/api/chat", Reply::json(chatAnswer));
    const AppConfig config = testing::meetingConfig("ollama");
    const auto summary = testing::authorized(config, Operation::summary);
    const auto inProcess = testing::authorized(testing::meetingConfig("local_llm"), Operation::summary);
    const auto title = testing::authorized(config, Operation::title);

    struct Case {
        const char* what;
        std::string url;
        std::optional<MeetingProcessingAuthorization> authorization;
        Code failure;
    };
    const Case cases[] = {
        {"no authorization bound", "http://localhost:11434/api/chat", std::nullopt, Code::missingTransportAuthorization},
        {"an in-process grant", "http://localhost:11434/api/chat", inProcess, Code::networkForbiddenForInProcessDestination},
        {"a title grant", "http://localhost:11434/api/chat", title, Code::networkForbiddenForInProcessDestination},
        {"another path", "http://localhost:11434/api/generate", summary, Code::requestOriginMismatch},
        {"an added query", "http://localhost:11434/api/chat?stream=true", summary, Code::requestOriginMismatch},
        {"another port", "http://localhost:11435/api/chat", summary, Code::requestOriginMismatch},
        {"the same server by address", "http://127.0.0.1:11434/api/chat", summary, Code::requestOriginMismatch},
        {"not http", "ftp://localhost:11434/api/chat", summary, Code::requestOriginMismatch},
    };
    for (const Case& c : cases) {
        const Outcome outcome = sendUnder(main, chatRequest(c.url), {c.authorization, std::nullopt, std::nullopt});
        EXPECT_EQ(outcome.authorizationFailure(), c.failure) << c.what;
    }
    EXPECT_EQ(ollama.hitCount(), 0u) << "nothing reached the server";

    // The authorised endpoint of a loopback server needs neither permit nor live validator.
    const Outcome sent = sendUnder(main, chatRequest("http://localhost:11434/api/chat"), {summary, std::nullopt, std::nullopt});
    ASSERT_TRUE(sent.exchange);
    EXPECT_EQ(sent.exchange->body, chatAnswer);
    EXPECT_EQ(ollama.hitCount(), 1u);
}

TEST_F(MeetingProcessingTransportTest, ARemoteRequestNeedsItsPermitAndTheLiveCheck) {
    ServiceStandIn openRouter({"openrouter.ai:443"});
    openRouter.serve(openRouterPath, Reply::json(chatAnswer));
    const AppConfig config = testing::meetingConfig("openrouter");
    const auto summary = testing::authorized(config, Operation::summary);
    const auto projection = projectionOf("hello Alice Johnson");
    const std::string projected = projection.projection.field("chat_user")->text;
    const std::string url = MeetingProcessingAuthorizer::openRouterURL;

    const Outcome withoutPermit = sendUnder(main, chatRequest(url, projected), {summary, std::nullopt, validatorFor(summary, config)});
    try {
        std::rethrow_exception(withoutPermit.error);
    } catch (const CloudEgressPrivacyError& error) {
        EXPECT_EQ(error.errorCode(), CloudEgressPrivacyError::Code::missingDispatchPermit);
        EXPECT_STREQ(error.what(), "The cloud request did not satisfy the on-device privacy boundary, so it was blocked.");
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
    const Outcome unfiltered = sendUnder(main, chatRequest(url, "hello Alice Johnson"), {summary, projection, validatorFor(summary, config)});
    EXPECT_TRUE(unfiltered.error && !unfiltered.authorizationFailure()) << "the permit refuses the source text";
    const Outcome withoutValidator = sendUnder(main, chatRequest(url, projected), {summary, projection, std::nullopt});
    EXPECT_EQ(withoutValidator.authorizationFailure(), Code::authorizationNoLongerPermitted);
    EXPECT_EQ(openRouter.hitCount(), 0u);

    const Outcome sent = sendUnder(main, chatRequest(url, projected), {summary, projection, validatorFor(summary, config)});
    ASSERT_TRUE(sent.exchange) << "sent with both";
    ASSERT_EQ(openRouter.hitCount(), 1u);
    EXPECT_EQ(openRouter.requests()[0].body.find("Alice Johnson"), std::string::npos);
}

TEST_F(MeetingProcessingTransportTest, TheLiveCheckStopsWorkWhoseAuthorizationNoLongerHolds) {
    ServiceStandIn ollama({"localhost:11434"}, ServiceStandIn::Scheme::http);
    ollama.serve("/api/chat", Reply::json(chatAnswer));
    const AppConfig config = testing::meetingConfig("ollama", "local_only");
    const auto automatic = testing::authorized(config, Operation::summary, {MeetingProcessingDataClass::transcript},
                                               MeetingProcessingTrigger::liveStop);
    const auto manual = testing::authorized(config, Operation::summary);
    AppConfig switched = config;
    switched.meetingSummaryBackend = "lmstudio";
    AppConfig off = config;
    off.meetingAutoNotesPolicy = "off";

    struct Case {
        const char* what;
        MeetingProcessingAuthorization authorization;
        std::function<void()> change;
        std::optional<Code> failure;
    };
    const Case cases[] = {
        {"unchanged", automatic, [this, config] { *live = config; }, std::nullopt},
        {"backend switched mid-job", automatic, [this, switched] { *live = switched; }, Code::destinationChanged},
        {"owner gone", automatic, [this] { live->reset(); }, Code::authorizationNoLongerPermitted},
        {"policy off, automatic job", automatic, [this, off] { *live = off; }, Code::authorizationNoLongerPermitted},
        {"policy off, manual job", manual, [this, off] { *live = off; }, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::size_t before = ollama.hitCount();
        MeetingProcessingLiveDispatchValidator validator{c.authorization, testing::liveProvider(main, live)};
        c.change();
        const Outcome outcome = sendUnder(main, chatRequest("http://localhost:11434/api/chat"), {c.authorization, std::nullopt, validator});
        EXPECT_EQ(outcome.authorizationFailure(), c.failure) << c.what;
        EXPECT_EQ(ollama.hitCount() - before, c.failure ? 0u : 1u) << c.what;
    }

    // A provider that throws passes its error on, and nothing is sent.
    const std::size_t before = ollama.hitCount();
    MeetingProcessingLiveDispatchValidator unavailable{manual, [] () -> Task<std::optional<AppConfig>> {
        throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed);
        co_return std::nullopt;
    }};
    const Outcome outcome = sendUnder(main, chatRequest("http://localhost:11434/api/chat"), {manual, std::nullopt, unavailable});
    EXPECT_TRUE(MeetingProcessingAuthorizationError::isFinalDispatchRevocation(outcome.error));
    EXPECT_EQ(ollama.hitCount(), before);
}

TEST_F(MeetingProcessingTransportTest, FollowsRedirectsOnlyOnTheAuthorisedOrigin) {
    ServiceStandIn openRouter({"openrouter.ai:443"});
    ServiceStandIn elsewhere({"elsewhere.example:443", "openrouter.ai:8443", "openrouter.ai:80"});
    elsewhere.serve("/api/v1/chat/completions", Reply::json(chatAnswer));
    const AppConfig config = testing::meetingConfig("openrouter");
    const auto summary = testing::authorized(config, Operation::summary);
    const auto projection = projectionOf("hello");

    struct Case {
        const char* what;
        std::string location;
        bool followed;
    };
    const Case cases[] = {
        {"another path on the origin", "/api/v1/moved", true},
        {"another host", "https://elsewhere.example/api/v1/chat/completions", false},
        {"http on the same host", "http://openrouter.ai/api/v1/chat/completions", false},
        {"another port", "https://openrouter.ai:8443/api/v1/chat/completions", false},
    };
    openRouter.serve("/api/v1/moved", Reply::json(chatAnswer));
    for (const Case& c : cases) {
        openRouter.serve(openRouterPath, Reply::redirect(302, c.location));
        const Outcome outcome = sendUnder(main, chatRequest(MeetingProcessingAuthorizer::openRouterURL), {summary, projection,
                                                                                                          validatorFor(summary, config)});
        if (c.followed) {
            ASSERT_TRUE(outcome.exchange) << c.what;
            EXPECT_EQ(outcome.exchange->body, chatAnswer) << c.what;
        } else {
            EXPECT_EQ(outcome.authorizationFailure(), Code::redirectDenied) << c.what;
        }
    }
    EXPECT_EQ(elsewhere.hitCount(), 0u) << "no refused redirect was followed";
}

// What a streamed request handed over, and when: the stand-in holds each part back until the
// receiver has everything before it, so a stream read only at its end would never finish.
struct StreamLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<platform::HttpExchange> head;
    std::string body;
    bool bodyBeforeHead = false;
    bool heldBackInVain = false;
    std::exception_ptr error;

    platform::HttpStreamReceiver receiver(std::size_t stopAfterBytes = std::string::npos) {
        return {[this](const platform::HttpExchange& answer) {
                    std::lock_guard lock(mutex);
                    head = answer;
                },
                [this, stopAfterBytes](std::string_view chunk) {
                    std::lock_guard lock(mutex);
                    bodyBeforeHead = bodyBeforeHead || !head;
                    body.append(chunk);
                    changed.notify_all();
                    return body.size() < stopAfterBytes;
                }};
    }
    // The stand-in's wait before part `index` of `parts`.
    std::function<void(std::size_t)> holdBack(std::vector<std::string> parts) {
        return [this, parts](std::size_t index) {
            std::size_t before = 0;
            for (std::size_t earlier = 0; earlier < index; ++earlier) {
                before += parts[earlier].size();
            }
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return body.size() >= before; })) {
                heldBackInVain = true;
            }
        };
    }
};

TEST_F(MeetingProcessingTransportTest, StreamsTheAnswerAsItArrivesUnderTheSameChecks) {
    ServiceStandIn openRouter({"openrouter.ai:443"});
    ServiceStandIn elsewhere({"elsewhere.example:443"});
    elsewhere.serve(openRouterPath, Reply::json(chatAnswer));
    const AppConfig config = testing::meetingConfig("openrouter");
    const auto summary = testing::authorized(config, Operation::summary);
    const auto projection = projectionOf("hello");
    const std::string url = MeetingProcessingAuthorizer::openRouterURL;
    const std::vector<std::string> parts{"data: {\"a\":", "1}\n\n", "data: [DONE]\n"};

    struct Case {
        const char* what;
        std::optional<std::string> redirect;  // to this location first, else the stream at once
        bool withPermit;
        std::optional<Code> failure;
        bool sent;
    };
    const Case cases[] = {
        {"events in separate writes", std::nullopt, true, std::nullopt, true},
        {"a redirect on the origin is followed", "/api/v1/moved", true, std::nullopt, true},
        {"a redirect to another host is refused", "https://elsewhere.example/api/v1/chat/completions", true, Code::redirectDenied, true},
        {"no permit, nothing sent", std::nullopt, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        StreamLog log;
        const std::size_t before = openRouter.hitCount();
        const ServiceStandIn::Stream stream{parts, log.holdBack(parts)};
        openRouter.serveStream("/api/v1/moved", stream);
        if (c.redirect) {
            openRouter.serve(openRouterPath, Reply::redirect(302, *c.redirect));
        } else {
            openRouter.serveStream(openRouterPath, stream);
        }
        Task<platform::HttpResponse> task = MeetingProcessingTransport::bytes(chatRequest(url), log.receiver());
        std::optional<platform::HttpResponse> response;
        try {
            response = testing::runOnMain(main, bound(std::move(task), {summary, c.withPermit ? std::optional(projection) : std::nullopt,
                                                                        validatorFor(summary, config)}));
        } catch (...) {
            log.error = std::current_exception();
        }
        EXPECT_EQ(openRouter.hitCount() > before, c.sent) << c.what;
        if (!c.withPermit) {
            EXPECT_TRUE(log.error) << c.what;
            continue;
        }
        const Outcome outcome{std::nullopt, log.error};
        EXPECT_EQ(outcome.authorizationFailure(), c.failure) << c.what;
        if (c.failure) {
            EXPECT_FALSE(log.head) << c.what << ": the refused answer is never handed over";
            EXPECT_TRUE(log.body.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(response && log.head) << c.what;
        EXPECT_EQ(response->statusCode, 200) << c.what;
        EXPECT_EQ(log.head->header("Content-Type"), "text/event-stream") << c.what;
        EXPECT_EQ(log.body, parts[0] + parts[1] + parts[2]) << c.what;
        EXPECT_FALSE(log.bodyBeforeHead) << c.what;
        EXPECT_FALSE(log.heldBackInVain) << c.what << ": the body was handed over only at its end";
    }
    EXPECT_EQ(elsewhere.hitCount(), 0u);
}

TEST_F(MeetingProcessingTransportTest, AStreamEndsWhenItsReaderStopsOrItOutgrowsTheLimit) {
    ServiceStandIn ollama({"localhost:11434"}, ServiceStandIn::Scheme::http);
    const auto summary = testing::authorized(testing::meetingConfig("ollama"), Operation::summary);
    const std::string url = "http://localhost:11434/api/chat";
    // The reader wants only the first part; the stand-in's later parts need not be read.
    ollama.serveStream("/api/chat", {{"first\n", "second\n", "third\n"}, {}});
    StreamLog stopped;
    const auto response = testing::runOnMain(main, bound(MeetingProcessingTransport::bytes(chatRequest(url), stopped.receiver(1)),
                                                         {summary, std::nullopt, std::nullopt}));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(stopped.body.substr(0, 6), "first\n");

    // A body beyond the answer limit fails as a transport error instead of growing without bound.
    ollama.serveStream("/api/chat", {{std::string(MeetingProcessingTransport::maximumAnswerBytes, 'x'), "y"}, {}});
    StreamLog flooded;
    EXPECT_THROW(testing::runOnMain(main, bound(MeetingProcessingTransport::bytes(chatRequest(url), flooded.receiver()),
                                                {summary, std::nullopt, std::nullopt})),
                 platform::HttpTransportError);
}

TEST(SummaryRedirectPolicy, KeepsRedirectsOnTheInitialOriginOfTheRightKind) {
    using Decision = SummaryRedirectDecision;
    const MeetingProcessingOrigin remote{"https", "openrouter.ai", 443};
    const MeetingProcessingOrigin local{"http", "localhost", 11434};
    MeetingProcessingAuthorization remoteGrant;
    remoteGrant.destination = MeetingProcessingDestination::remote(remote);
    MeetingProcessingAuthorization loopbackGrant;
    loopbackGrant.destination = MeetingProcessingDestination::loopback(local);
    MeetingProcessingAuthorization unknownGrant;
    unknownGrant.destination = MeetingProcessingDestination::unknown();
    unknownGrant.transportOrigin = MeetingProcessingOrigin{"http", "localhost", 8080};
    MeetingProcessingAuthorization inProcess;
    inProcess.destination = MeetingProcessingDestination::inProcessLocal("local_llm");

    struct Case {
        const char* what;
        long status;
        std::string url;
        MeetingProcessingOrigin initial;
        const MeetingProcessingAuthorization& authorization;
        Decision decision;
    };
    const Case cases[] = {
        {"remote, same origin", 307, "https://openrouter.ai/other?x=1", remote, remoteGrant, Decision::allow},
        {"not a redirect status", 200, "https://openrouter.ai/other", remote, remoteGrant, Decision::deny},
        {"not http", 302, "ftp://openrouter.ai/other", remote, remoteGrant, Decision::deny},
        {"remote, initial origin elsewhere", 302, "https://api.example/x", {"https", "api.example", 443}, remoteGrant, Decision::deny},
        {"loopback, same origin", 301, "http://localhost:11434/api/chat2", local, loopbackGrant, Decision::allow},
        {"loopback, by address", 302, "http://127.0.0.1:11434/api/chat", local, loopbackGrant, Decision::deny},
        {"unknown, its origin", 302, "http://localhost:8080/v2", {"http", "localhost", 8080}, unknownGrant, Decision::allow},
        {"unknown, another origin", 302, "http://localhost:8081/v2", {"http", "localhost", 8081}, unknownGrant, Decision::deny},
        {"in process", 302, "http://localhost:11434/x", local, inProcess, Decision::deny},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SummaryRedirectPolicy::decision(c.status, c.url, c.initial, c.authorization), c.decision) << c.what;
    }
}

}  // namespace
}  // namespace tandrel
