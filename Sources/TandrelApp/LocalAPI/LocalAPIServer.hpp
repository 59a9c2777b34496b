#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"
#include "TandrelApp/LocalAPI/LocalAPIContracts.hpp"
#include "TandrelApp/LocalAPI/LocalAPIDocumentation.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

enum class DatabaseFailureContext;

class AppNotificationObserver;
class DictationStore;
namespace platform {
class LoopbackConnection;
class LoopbackListener;
}  // namespace platform

using LocalAPIQueryItems = std::vector<std::pair<std::string, std::optional<std::string>>>;
using LocalAPIHeaders = std::vector<std::pair<std::string, std::string>>;

// What the dispatcher hands back to the transport.
struct LocalAPIRoutedResponse {
    std::string data;
    bool keepsConnectionOpen = false;
};

// A snapshot of the settings taken when a request was read.
struct LocalAPIRequestRoutingContext {
    std::string token;
    bool controlEnabled = false;
    bool serveModelsEnabled = false;
    std::optional<LocalAPIDatabaseReadinessLease> databaseLease;
};

// The loopback HTTP/1.1 server through which scripts and agents read the library, control
// recording, submit transcription jobs, talk to the local model and follow lifecycle events. One
// connection carries one request; the event stream keeps its connection open.
//
// Every field lives on the serial queue "Tandrel.LocalAPIServer", and so do the network callbacks.
// The application's synchronous entry points are called from the main thread, never on the queue.
// Each request runs as a task of its own on `requestExecutor`, and so do its library reads; it
// enters the queue only for short checks, so the queue never waits for the main thread or a query.
class LocalAPIServer final : public std::enable_shared_from_this<LocalAPIServer> {
public:
    struct Settings {
        std::uint16_t port = 8737;
        std::string token;
        bool controlEnabled = false;
        bool serveModelsEnabled = false;
        bool operator==(const Settings&) const = default;
    };

    // Bounds on what a local peer can hold. A connection must send its request head within
    // `headTimeout` of its arrival; at most `maxPendingConnections` connections that have not yet
    // sent a head with the bearer token are kept, and an arrival beyond that pushes out the
    // oldest idle one with 503 and Retry-After. A request with the token has `requestTimeout`
    // for its body and takes one of `maxConnections` slots (event streams included; none free:
    // 503 and Retry-After). Writing one answer or frame may take `writeTimeout`; a subscriber
    // with more than `maxQueuedEventBytes` waiting is dropped, and every subscriber is sent a
    // comment each `heartbeatInterval`, so that a peer gone without a word is noticed.
    struct Limits {
        std::chrono::milliseconds headTimeout{2000};
        std::chrono::milliseconds requestTimeout{10000};
        std::size_t maxPendingConnections = 32;
        std::size_t maxConnections = 64;
        std::chrono::milliseconds writeTimeout{10000};
        std::size_t maxQueuedEventBytes = 256 * 1024;
        std::chrono::milliseconds heartbeatInterval{15000};
    };

    // While the port cannot be bound the listener is tried again after these delays, doubling.
    static constexpr std::chrono::seconds firstListenRetryDelay{1};
    static constexpr std::chrono::seconds longestListenRetryDelay{30};

    static constexpr std::uint16_t defaultPort = 8737;
    static constexpr std::size_t maxReadBytes = 16384;
    static constexpr std::size_t maxRequestBytes = 1048576;

    // `store` is the server's own library connection; `clock` times the wait of a recording start;
    // request tasks run on `requestExecutor` (the shared pool in the application).
    static std::shared_ptr<LocalAPIServer> create(std::unique_ptr<DictationStore> store, Clock& clock,
                                                  Executor& requestExecutor, Limits limits);
    static std::shared_ptr<LocalAPIServer> create(std::unique_ptr<DictationStore> store);
    ~LocalAPIServer();
    LocalAPIServer(const LocalAPIServer&) = delete;
    LocalAPIServer& operator=(const LocalAPIServer&) = delete;

    // Lifecycle, called from the main thread.
    // Asynchronously: a change of any field stops the listener (closing every connection and
    // cancelling every request) and starts it again once the last request task has retired.
    void apply(std::optional<Settings> settings);
    void stopSynchronously();
    void setControlHandler(std::optional<LocalAPIControlHandler> handler);
    void setMeetingRenameHandler(std::optional<LocalAPIMeetingRenameHandler> handler);
    void setModelHandler(std::optional<LocalAPIModelHandler> handler);
    void setTranscribeHandler(std::optional<LocalAPITranscribeHandler> handler);
    std::optional<LocalAPIControlHandler> currentControlHandler();
    std::optional<LocalAPIMeetingRenameHandler> currentMeetingRenameHandler();
    std::optional<LocalAPIModelHandler> currentModelHandler();
    std::optional<LocalAPITranscribeHandler> currentTranscribeHandler();
    // Cancels and awaits every registered request task until none is left; no time limit.
    Task<void> drainRequestTasksForApplicationTermination();
    bool isSettledForApplicationTermination();

    // Library readiness.
    // The handler runs on `mainExecutor` with the reason of the first failure that ends an
    // availability period.
    void setDatabaseFailureHandler(std::function<void(DatabaseUnavailableReasonCode)> handler, Executor* mainExecutor);
    // False when preparing the store failed or a newer transition overtook this one. Prepares the
    // store on the calling thread.
    bool setDatabaseAvailability(LocalAPIDatabaseAvailability availability);
    void reportDatabaseFailure(DatabaseUnavailableReasonCode reason);
    std::optional<LocalAPIDatabaseReadinessLease> acquireDatabaseReadinessLease();
    bool isDatabaseReadinessLeaseValid(const LocalAPIDatabaseReadinessLease& lease);

    // Event stream: one frame to every subscriber, asynchronously; any thread.
    void publishEvent(std::string name, std::string json);
    void publishEvent(const LocalAPILifecycleEvent& event) { publishEvent(event.name(), event.json()); }

    // The port the listener is bound to (0 while not listening): tests start on port 0.
    std::uint16_t boundPort();
    // The stored settings' port, 8737 when none.
    std::uint16_t currentPort();
    // While the port cannot be bound and the listener is being tried again: what the user is
    // told, e.g. "Local API: port 8737 is in use by pid 4242; retrying".
    std::optional<std::string> listenProblem();

    // Framing and parsing, shared by the routes.
    static std::string httpResponse(int status, std::string_view contentType, std::string_view body,
                                    const LocalAPIHeaders& extraHeaders = {});
    // A compact JSON object of texts.
    static std::string jsonResponse(int status, const std::map<std::string, std::string>& object);
    // {"error": message}.
    static std::string errorResponse(int status, const std::string& message);
    // The 503 of every route while the library is unavailable.
    static const std::string& databaseUnavailableResponse();
    // A body with sorted keys and "\/" escapes; throws nlohmann::json::exception for text that is
    // not UTF-8.
    static std::string encodedResponse(const nlohmann::json& value, int status, const LocalAPIHeaders& extraHeaders = {});
    static std::string requestPath(std::string_view head);
    static std::int64_t contentLength(std::string_view head);
    // Constant-time over the token's bytes; the header map is keyed by lower-cased names.
    static bool isAuthorized(const std::map<std::string, std::string>& headers, std::string_view expectedToken);
    static std::int64_t intValue(const LocalAPIQueryItems& query, std::string_view name, std::int64_t defaultValue,
                                 std::int64_t maximum);
    static std::int64_t nonNegativeIntValue(const LocalAPIQueryItems& query, std::string_view name);
    static std::optional<std::int64_t> int64Value(const LocalAPIQueryItems& query, std::string_view name);

    // The answer to one request head and body; the dispatcher of every route.
    Task<LocalAPIRoutedResponse> routedResponse(std::string head, std::string body, LocalAPIRequestRoutingContext routing);

    // The chat request's (system, user, model); none when the body is not usable.
    struct ChatRequest {
        std::string system;
        std::string user;
        std::optional<std::string> model;
    };
    static std::optional<ChatRequest> parseChatRequest(std::string_view body);

    // The API's own documentation, built from one table: the agent guide ("/llms.txt"), the
    // OpenAPI 3.1 description ("/v1/openapi.json", compact, sorted keys) and the example commands
    // of the settings pane. Only the examples ever carry a token.
    static const std::vector<LocalAPIEndpointDoc>& documentedEndpoints();
    static std::string llmsText(int port);
    static std::string openAPIJSON(int port);
    static std::vector<LocalAPICurlExample> curlExamples(int port, const std::string& token);

private:
    LocalAPIServer(std::unique_ptr<DictationStore> store, Clock& clock, Executor& requestExecutor, Limits limits);

    struct Envelope {
        std::string data;
        std::optional<std::uint64_t> databaseGeneration;
        bool keepsConnectionOpen = false;
    };
    using Connection = std::shared_ptr<platform::LoopbackConnection>;

    // On the queue.
    void startLocked(const Settings& settings);
    void stopLocked();
    void accept(const Connection& connection, std::uint64_t admissionGeneration);
    void receiveRequest(const Connection& connection, std::shared_ptr<std::string> buffer,
                        std::uint64_t admissionGeneration);
    bool registerRequestTaskLocked(std::uint64_t admissionGeneration, const Connection& connection, std::string head,
                                   std::string body, LocalAPIRequestRoutingContext routing);
    bool isRequestAdmissionValid(std::uint64_t admissionGeneration) const;
    void retireRequestTask(const std::string& key);
    void closeSSESubscribersLocked();
    void registerDataChangeObserverLocked();
    bool isLeaseValidLocked(const LocalAPIDatabaseReadinessLease& lease) const;
    std::optional<LocalAPIDatabaseReadinessLease> databaseReadinessLeaseLocked() const;
    void startIfWaitingLocked();
    void listenFailedLocked(std::uint64_t admissionGeneration);
    // Answers a head that may not be served (another host, a foreign origin, no slot left) and
    // admits one that carries the token; false when it was answered.
    bool intakeHeadLocked(const Connection& connection, std::string_view head);
    void scheduleHeartbeatLocked();

    static Task<void> runRequest(std::weak_ptr<LocalAPIServer> weak, Connection connection, std::string head,
                                 std::string body, LocalAPIRequestRoutingContext routing, std::uint64_t admissionGeneration,
                                 std::string key);
    void send(Envelope envelope, const Connection& connection);

    // Routes.
    std::string routeAuthorizedGET(const std::string& path, const LocalAPIQueryItems& query);
    std::string getLibraryRoute(const std::string& path, const LocalAPIQueryItems& query,
                                const LocalAPIDatabaseReadinessLease& lease);
    Task<std::string> respondToControl(std::string method, std::string path, LocalAPIQueryItems query,
                                       bool controlEnabled, LocalAPIDatabaseReadinessLease lease);
    Task<std::string> controlResultResponse(LocalAPIControlResult result, LocalAPIControlHandler handler,
                                            LocalAPIDatabaseReadinessLease lease);
    Task<std::string> waitForLiveRecording(LocalAPIControlHandler handler, LocalAPIDatabaseReadinessLease lease);
    Task<std::string> respondToTranscribe(std::string method, std::string path, LocalAPIQueryItems query,
                                          bool controlEnabled, LocalAPIDatabaseReadinessLease lease);
    Task<std::string> respondToModelServe(std::string method, std::string path, std::string body, bool serveModels,
                                          LocalAPIDatabaseReadinessLease lease);
    Task<std::string> respondToPatch(std::string path, LocalAPIQueryItems query, bool controlEnabled,
                                     LocalAPIDatabaseReadinessLease lease);
    std::string renameThroughStore(std::int64_t id, const std::string& title, const LocalAPIDatabaseReadinessLease& lease);
    // `work`'s answer, run on the calling request's task while the lease holds; a failure is logged as
    // `failureEvent` with the route's name, and one that takes the library away is reported and
    // answered 503.
    std::string storeAnswer(const LocalAPIDatabaseReadinessLease& lease, DatabaseFailureContext context,
                            StaticText failureEvent, StaticText route,
                            const std::function<std::string()>& work);
    std::string sseResponse() const;

    SerialQueue queue_;
    std::unique_ptr<DictationStore> store_;
    Clock& clock_;
    Executor& requestExecutor_;
    Limits limits_;

    LocalAPIDatabaseAvailability databaseAvailability_ = LocalAPIDatabaseAvailability::unavailable;
    std::uint64_t databaseReadinessGeneration_ = 0;
    std::function<void(DatabaseUnavailableReasonCode)> databaseFailureHandler_;
    Executor* databaseFailureExecutor_ = nullptr;
    std::unique_ptr<platform::LoopbackListener> listener_;
    std::optional<Settings> settings_;
    std::map<std::uint64_t, Connection> connections_;
    std::map<std::string, Task<void>> requestTasks_;
    std::uint64_t requestAdmissionGeneration_ = 0;
    bool isRequestAdmissionOpen_ = false;
    std::map<std::uint64_t, Connection> sseSubscribers_;
    // Connections that sent the token: requests in service and subscribers.
    std::set<std::uint64_t> admittedConnections_;
    bool isHeartbeatScheduled_ = false;
    // Zero until the port could not be bound; then the wait before the next attempt.
    std::chrono::seconds listenRetryDelay_{0};
    std::uint64_t listenRetryGeneration_ = 0;
    std::optional<std::string> listenProblem_;
    std::unique_ptr<AppNotificationObserver> dataChangeObserver_;
    std::optional<LocalAPIControlHandler> controlHandler_;
    std::optional<LocalAPIMeetingRenameHandler> meetingRenameHandler_;
    std::optional<LocalAPIModelHandler> modelHandler_;
    std::optional<LocalAPITranscribeHandler> transcribeHandler_;
};

}  // namespace tandrel
