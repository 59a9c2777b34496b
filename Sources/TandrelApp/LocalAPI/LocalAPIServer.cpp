#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"

#include "Concurrency/RunOn.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/RunOn.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Platform/Http/LoopbackListener.hpp"
#include "Platform/System/LoopbackPortHolder.hpp"
#include "TandrelApp/LocalAPI/LocalAPIRequestParsing.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"

namespace tandrel {

namespace {

// The answer to a connection that finds no slot.
const std::string& busyResponse() {
    static const std::string bytes = LocalAPIServer::httpResponse(503, "application/json", R"({"error":"too many connections"})",
                                                                  {{"Retry-After", "1"}});
    return bytes;
}

}  // namespace

std::shared_ptr<LocalAPIServer> LocalAPIServer::create(std::unique_ptr<DictationStore> store, Clock& clock,
                                                       Executor& requestExecutor, Limits limits) {
    return std::shared_ptr<LocalAPIServer>(new LocalAPIServer(std::move(store), clock, requestExecutor, limits));
}

std::shared_ptr<LocalAPIServer> LocalAPIServer::create(std::unique_ptr<DictationStore> store) {
    return create(std::move(store), SystemClock::shared(), BackgroundPool::shared(), Limits{});
}

LocalAPIServer::LocalAPIServer(std::unique_ptr<DictationStore> store, Clock& clock, Executor& requestExecutor,
                               Limits limits)
    : queue_("Tandrel.LocalAPIServer"), store_(std::move(store)), clock_(clock), requestExecutor_(requestExecutor),
      limits_(limits) {}

LocalAPIServer::~LocalAPIServer() {
    // The listener delivers onto the queue: it stops before the queue does.
    queue_.sync([this] {
        if (listener_) {
            listener_->cancel();
        }
        dataChangeObserver_.reset();
    });
}

// MARK: lifecycle

void LocalAPIServer::apply(std::optional<Settings> settings) {
    queue_.async([weak = weak_from_this(), settings = std::move(settings)] {
        const std::shared_ptr<LocalAPIServer> self = weak.lock();
        if (!self) {
            return;
        }
        if (self->settings_ != settings) {
            self->stopLocked();
            self->settings_ = settings;
        }
        if (self->requestTasks_.empty() && !self->listener_ && self->settings_) {
            self->startLocked(*self->settings_);
        }
    });
}

void LocalAPIServer::stopSynchronously() {
    queue_.sync([this] {
        stopLocked();
        settings_.reset();
        ++databaseReadinessGeneration_;
        databaseAvailability_ = LocalAPIDatabaseAvailability::unavailable;
        closeSSESubscribersLocked();
    });
}

void LocalAPIServer::setControlHandler(std::optional<LocalAPIControlHandler> handler) {
    queue_.sync([&] { controlHandler_ = std::move(handler); });
}
void LocalAPIServer::setMeetingRenameHandler(std::optional<LocalAPIMeetingRenameHandler> handler) {
    queue_.sync([&] { meetingRenameHandler_ = std::move(handler); });
}
void LocalAPIServer::setModelHandler(std::optional<LocalAPIModelHandler> handler) {
    queue_.sync([&] { modelHandler_ = std::move(handler); });
}
void LocalAPIServer::setTranscribeHandler(std::optional<LocalAPITranscribeHandler> handler) {
    queue_.sync([&] { transcribeHandler_ = std::move(handler); });
}
std::optional<LocalAPIControlHandler> LocalAPIServer::currentControlHandler() {
    return queue_.sync([this] { return controlHandler_; });
}
std::optional<LocalAPIMeetingRenameHandler> LocalAPIServer::currentMeetingRenameHandler() {
    return queue_.sync([this] { return meetingRenameHandler_; });
}
std::optional<LocalAPIModelHandler> LocalAPIServer::currentModelHandler() {
    return queue_.sync([this] { return modelHandler_; });
}
std::optional<LocalAPITranscribeHandler> LocalAPIServer::currentTranscribeHandler() {
    return queue_.sync([this] { return transcribeHandler_; });
}

Task<void> LocalAPIServer::drainRequestTasksForApplicationTermination() {
    while (true) {
        const std::map<std::string, Task<void>> tasks = queue_.sync([this] { return requestTasks_; });
        if (tasks.empty()) {
            co_return;
        }
        for (const auto& [key, task] : tasks) {
            task.cancel();
        }
        for (const auto& [key, task] : tasks) {
            try {
                co_await task;
            } catch (...) {
                // A request ends however it ends; only its end matters here.
            }
        }
        queue_.sync([&] {
            for (const auto& [key, task] : tasks) {
                requestTasks_.erase(key);
            }
        });
    }
}

bool LocalAPIServer::isSettledForApplicationTermination() {
    return queue_.sync([this] {
        return !listener_ && !isRequestAdmissionOpen_ && connections_.empty() && sseSubscribers_.empty() &&
               requestTasks_.empty();
    });
}

std::uint16_t LocalAPIServer::boundPort() {
    return queue_.sync([this]() -> std::uint16_t { return listener_ ? listener_->boundPort() : 0; });
}

std::optional<std::string> LocalAPIServer::listenProblem() {
    return queue_.sync([this] { return listenProblem_; });
}

std::uint16_t LocalAPIServer::currentPort() {
    return queue_.sync([this] { return settings_ ? settings_->port : defaultPort; });
}

void LocalAPIServer::startLocked(const Settings& settings) {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    if (listener_ || !requestTasks_.empty() || !settings_ || *settings_ != settings ||
        databaseAvailability_ != LocalAPIDatabaseAvailability::available) {
        return;
    }
    if (settings.token.empty()) {
        Log::localAPI().publicError("refusing_to_start_without_a_token");
        return;
    }
    ++requestAdmissionGeneration_;
    isRequestAdmissionOpen_ = true;
    const std::uint64_t generation = requestAdmissionGeneration_;
    platform::LoopbackListener::Limits listenerLimits;
    listenerLimits.requestTimeout = limits_.headTimeout;
    listenerLimits.maxPendingConnections = limits_.maxPendingConnections;
    listenerLimits.writeTimeout = limits_.writeTimeout;
    listenerLimits.maxQueuedBytes = limits_.maxQueuedEventBytes;
    listenerLimits.overflowReply = busyResponse();
    auto listener = std::make_unique<platform::LoopbackListener>(settings.port, queue_, std::move(listenerLimits));
    std::weak_ptr<LocalAPIServer> weak = weak_from_this();
    auto ready = std::make_shared<bool>(false);
    listener->start({[weak, ready] {
                         *ready = true;
                         Log::localAPI().publicNotice("listening_on_http_127_0_0_1");
                         if (const auto self = weak.lock()) {
                             self->listenRetryDelay_ = std::chrono::seconds(0);
                             self->listenProblem_.reset();
                         }
                     },
                     [weak, generation, ready] {
                         if (*ready) {
                             // A failed listener is neither cancelled nor replaced here.
                             Log::localAPI().publicError("listener_failed");
                             return;
                         }
                         // Dropped in a later job: this callback belongs to the listener.
                         if (const auto self = weak.lock()) {
                             self->queue_.async([weak, generation] {
                                 if (const auto current = weak.lock()) {
                                     current->listenFailedLocked(generation);
                                 }
                             });
                         }
                     },
                     [weak, generation](std::shared_ptr<platform::LoopbackConnection> connection) {
                         if (const auto self = weak.lock()) {
                             self->accept(connection, generation);
                         } else {
                             connection->cancel();
                         }
                     }});
    if (!dataChangeObserver_) {
        registerDataChangeObserverLocked();
    }
    listener_ = std::move(listener);
}

// The port could not be bound (another program holds it): no listener, and another attempt after
// a delay that doubles up to its bound, for as long as these settings stay in force. Only the
// first failure of a series is logged.
void LocalAPIServer::listenFailedLocked(std::uint64_t admissionGeneration) {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    if (requestAdmissionGeneration_ != admissionGeneration || !listener_) {
        return;
    }
    ++requestAdmissionGeneration_;
    isRequestAdmissionOpen_ = false;
    listener_.reset();
    if (listenRetryDelay_.count() == 0) {
        const std::uint16_t port = settings_ ? settings_->port : defaultPort;
        const std::string inUse = "Local API: port " + std::to_string(port) + " is in use";
        if (const auto holder = platform::processListeningOnLoopbackPort(port)) {
            Log::localAPI().publicError("failed_to_start_on_port",
                                        {LogPublicField::count("port", port), LogPublicField::count("holder_pid", *holder)});
            listenProblem_ = inUse + " by pid " + std::to_string(*holder) + "; retrying";
        } else {
            Log::localAPI().publicError("failed_to_start_on_port", {LogPublicField::count("port", port)});
            listenProblem_ = inUse + "; retrying";
        }
        listenRetryDelay_ = firstListenRetryDelay;
    } else {
        listenRetryDelay_ = std::min(listenRetryDelay_ * 2, longestListenRetryDelay);
    }
    queue_.asyncAfter(listenRetryDelay_, [weak = weak_from_this(), series = listenRetryGeneration_] {
        if (const auto self = weak.lock(); self && self->listenRetryGeneration_ == series) {
            self->startIfWaitingLocked();
        }
    });
}

void LocalAPIServer::stopLocked() {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    // A retry pending for the settings in force so far is void; a new series logs afresh.
    ++listenRetryGeneration_;
    listenRetryDelay_ = std::chrono::seconds(0);
    listenProblem_.reset();
    ++requestAdmissionGeneration_;
    isRequestAdmissionOpen_ = false;
    if (listener_) {
        listener_->cancel();
        listener_.reset();
    }
    for (const auto& [identity, connection] : connections_) {
        connection->cancel();
    }
    connections_.clear();
    admittedConnections_.clear();
    for (const auto& [key, task] : requestTasks_) {
        task.cancel();
    }
    sseSubscribers_.clear();
    dataChangeObserver_.reset();
}

void LocalAPIServer::accept(const Connection& connection, std::uint64_t admissionGeneration) {
    if (!isRequestAdmissionValid(admissionGeneration)) {
        connection->cancel();
        return;
    }
    connections_[connection->identity()] = connection;
    connection->setOnClosed([weak = weak_from_this(), identity = connection->identity()] {
        if (const auto self = weak.lock()) {
            self->connections_.erase(identity);
            self->sseSubscribers_.erase(identity);
            self->admittedConnections_.erase(identity);
        }
    });
    receiveRequest(connection, std::make_shared<std::string>(), admissionGeneration);
}

bool LocalAPIServer::isRequestAdmissionValid(std::uint64_t admissionGeneration) const {
    return isRequestAdmissionOpen_ && admissionGeneration == requestAdmissionGeneration_;
}

void LocalAPIServer::retireRequestTask(const std::string& key) {
    queue_.async([weak = weak_from_this(), key] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (self->requestTasks_.erase(key) > 0 && self->requestTasks_.empty() && !self->listener_ &&
            self->settings_) {
            self->startLocked(*self->settings_);
        }
    });
}

// MARK: readiness

void LocalAPIServer::setDatabaseFailureHandler(std::function<void(DatabaseUnavailableReasonCode)> handler,
                                               Executor* mainExecutor) {
    queue_.sync([&] {
        databaseFailureHandler_ = std::move(handler);
        databaseFailureExecutor_ = mainExecutor;
    });
}

bool LocalAPIServer::setDatabaseAvailability(LocalAPIDatabaseAvailability availability) {
    if (availability == LocalAPIDatabaseAvailability::unavailable) {
        queue_.sync([this] {
            ++databaseReadinessGeneration_;
            databaseAvailability_ = LocalAPIDatabaseAvailability::unavailable;
            closeSSESubscribersLocked();
        });
        return true;
    }
    const std::optional<std::uint64_t> pending = queue_.sync([this]() -> std::optional<std::uint64_t> {
        if (databaseAvailability_ == LocalAPIDatabaseAvailability::available) {
            return std::nullopt;
        }
        return ++databaseReadinessGeneration_;
    });
    if (!pending) {
        return true;
    }
    try {
        store_->prepareForUse();
    } catch (...) {
        Log::localAPI().publicError("database_preparation_failed");
        queue_.sync([&] {
            if (databaseReadinessGeneration_ == *pending) {
                databaseAvailability_ = LocalAPIDatabaseAvailability::unavailable;
                closeSSESubscribersLocked();
            }
        });
        return false;
    }
    return queue_.sync([&] {
        if (databaseReadinessGeneration_ != *pending ||
            databaseAvailability_ != LocalAPIDatabaseAvailability::unavailable) {
            return false;
        }
        databaseAvailability_ = LocalAPIDatabaseAvailability::available;
        startIfWaitingLocked();
        return true;
    });
}

void LocalAPIServer::startIfWaitingLocked() {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    if (requestTasks_.empty() && !listener_ && settings_) {
        startLocked(*settings_);
    }
}

void LocalAPIServer::reportDatabaseFailure(DatabaseUnavailableReasonCode reason) {
    std::function<void(DatabaseUnavailableReasonCode)> handler;
    Executor* executor = nullptr;
    queue_.sync([&] {
        const bool wasAvailable = databaseAvailability_ == LocalAPIDatabaseAvailability::available;
        ++databaseReadinessGeneration_;
        databaseAvailability_ = LocalAPIDatabaseAvailability::unavailable;
        closeSSESubscribersLocked();
        if (wasAvailable) {
            handler = databaseFailureHandler_;
            executor = databaseFailureExecutor_;
        }
    });
    if (handler && executor != nullptr) {
        executor->post([handler, reason] { handler(reason); });
    }
}

std::optional<LocalAPIDatabaseReadinessLease> LocalAPIServer::acquireDatabaseReadinessLease() {
    return queue_.sync([this] { return databaseReadinessLeaseLocked(); });
}

std::optional<LocalAPIDatabaseReadinessLease> LocalAPIServer::databaseReadinessLeaseLocked() const {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    if (databaseAvailability_ != LocalAPIDatabaseAvailability::available) {
        return std::nullopt;
    }
    return LocalAPIDatabaseReadinessLease{databaseReadinessGeneration_};
}

bool LocalAPIServer::isDatabaseReadinessLeaseValid(const LocalAPIDatabaseReadinessLease& lease) {
    return queue_.sync([&] { return isLeaseValidLocked(lease); });
}

bool LocalAPIServer::isLeaseValidLocked(const LocalAPIDatabaseReadinessLease& lease) const {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    return databaseAvailability_ == LocalAPIDatabaseAvailability::available &&
           lease.generation == databaseReadinessGeneration_;
}

// MARK: event stream

void LocalAPIServer::publishEvent(std::string name, std::string json) {
    queue_.async([weak = weak_from_this(), name = std::move(name), json = std::move(json)] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        const std::string frame = "event: " + name + "\ndata: " + json + "\n\n";
        for (const auto& [identity, connection] : self->sseSubscribers_) {
            connection->send(frame, {});
        }
    });
}

// A comment line, which clients ignore; writing it is what tells a peer gone without a word.
void LocalAPIServer::scheduleHeartbeatLocked() {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    if (isHeartbeatScheduled_ || sseSubscribers_.empty()) {
        return;
    }
    isHeartbeatScheduled_ = true;
    queue_.asyncAfter(limits_.heartbeatInterval, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        self->isHeartbeatScheduled_ = false;
        for (const auto& [identity, connection] : self->sseSubscribers_) {
            connection->send(": heartbeat\n\n", {});
        }
        self->scheduleHeartbeatLocked();
    });
}

std::string LocalAPIServer::sseResponse() const {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: "
           "keep-alive\r\n\r\nevent: hello\ndata: {\"app\":\"tandrel\"}\n\n";
}

void LocalAPIServer::closeSSESubscribersLocked() {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    for (const auto& [identity, connection] : sseSubscribers_) {
        connection->cancel();
        connections_.erase(identity);
        admittedConnections_.erase(identity);
    }
    sseSubscribers_.clear();
}

void LocalAPIServer::registerDataChangeObserverLocked() {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    // The library changes that other processes announce (the command-line tool, this server's own
    // meeting rename) arrive as the session-bus signal; the stream follows that signal.
    try {
        dataChangeObserver_ = std::make_unique<AppNotificationObserver>(
            AppNotifications::dataDidChange, [weak = weak_from_this()] {
                if (const auto self = weak.lock()) {
                    self->publishEvent("data_changed", "{}");
                }
            });
    } catch (const std::exception&) {
        Log::localAPI().publicError("data_change_observer_unavailable");
    }
}

// MARK: intake

void LocalAPIServer::receiveRequest(const Connection& connection, std::shared_ptr<std::string> buffer,
                                    std::uint64_t admissionGeneration) {
    connection->receive(maxReadBytes, [weak = weak_from_this(), connection, buffer, admissionGeneration](
                                          std::string bytes, bool peerFinished, bool failed) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        const auto stored = self->connections_.find(connection->identity());
        if (!self->isRequestAdmissionValid(admissionGeneration) || stored == self->connections_.end() ||
            stored->second != connection) {
            connection->cancel();
            return;
        }
        buffer->append(bytes);
        if (buffer->size() > maxRequestBytes) {
            self->send({httpResponse(413, "text/plain", "Payload too large"), std::nullopt, false}, connection);
            return;
        }
        const bool canReadMore = !peerFinished && !failed;
        const std::size_t terminator = buffer->find("\r\n\r\n");
        if (terminator == std::string::npos) {
            if (canReadMore) {
                self->receiveRequest(connection, buffer, admissionGeneration);
            } else {
                connection->cancel();
            }
            return;
        }
        std::string head = buffer->substr(0, terminator);
        if (!self->intakeHeadLocked(connection, head)) {
            return;
        }
        const std::int64_t declared = contentLength(head);
        const std::size_t bodyStart = terminator + 4;
        std::string body;
        if (declared >= 1) {
            if (buffer->size() - bodyStart < static_cast<std::uint64_t>(declared)) {
                if (canReadMore) {
                    self->receiveRequest(connection, buffer, admissionGeneration);
                } else {
                    connection->cancel();
                }
                return;
            }
            body = buffer->substr(bodyStart, static_cast<std::size_t>(declared));
        }
        buffer->clear();
        buffer->shrink_to_fit();
        // The whole request is here: the time-out bounded its arrival, not the work it asks for.
        connection->liftDeadline();
        LocalAPIRequestRoutingContext routing;
        if (self->settings_) {
            routing.token = self->settings_->token;
            routing.controlEnabled = self->settings_->controlEnabled;
            routing.serveModelsEnabled = self->settings_->serveModelsEnabled;
        }
        if (!self->registerRequestTaskLocked(admissionGeneration, connection, std::move(head), std::move(body),
                                             std::move(routing))) {
            connection->cancel();
        }
    });
}

bool LocalAPIServer::intakeHeadLocked(const Connection& connection, std::string_view head) {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    const std::optional<LocalAPIParsedHead> parsed = parseLocalAPIHead(head);
    if (!parsed) {
        return true;  // the dispatcher answers 400
    }
    const std::uint16_t port = listener_ ? listener_->boundPort() : (settings_ ? settings_->port : defaultPort);
    if (const std::optional<std::string> refusal = localAPIRequestOriginRefusal(parsed->headers, port)) {
        send({*refusal, std::nullopt, false}, connection);
        return false;
    }
    const bool authorized = settings_ && isAuthorized(parsed->headers, settings_->token);
    if (!authorized || admittedConnections_.count(connection->identity()) > 0) {
        return true;
    }
    if (admittedConnections_.size() >= limits_.maxConnections) {
        send({busyResponse(), std::nullopt, false}, connection);
        return false;
    }
    admittedConnections_.insert(connection->identity());
    connection->admit();
    connection->armDeadline(limits_.requestTimeout);
    return true;
}

bool LocalAPIServer::registerRequestTaskLocked(std::uint64_t admissionGeneration, const Connection& connection,
                                               std::string head, std::string body,
                                               LocalAPIRequestRoutingContext routing) {
    TANDREL_CHECK_ON_EXECUTOR(queue_);
    if (!isRequestAdmissionValid(admissionGeneration)) {
        return false;
    }
    std::string key = newUUIDText();
    Task<void> task = runRequest(weak_from_this(), connection, std::move(head), std::move(body), std::move(routing),
                                 admissionGeneration, key);
    requestTasks_.emplace(key, task);
    task.startDetached(requestExecutor_);
    return true;
}

Task<void> LocalAPIServer::runRequest(std::weak_ptr<LocalAPIServer> weak, Connection connection, std::string head,
                                      std::string body, LocalAPIRequestRoutingContext routing,
                                      std::uint64_t admissionGeneration, std::string key) {
    const std::shared_ptr<LocalAPIServer> self = weak.lock();
    if (!self) {
        connection->cancel();
        co_return;
    }
    try {
        // One hop onto the network queue, awaited: the request's thread never blocks on it.
        const auto [admitted, lease] = co_await runOn(self->queue_, [&] {
            return std::pair(self->isRequestAdmissionValid(admissionGeneration), self->databaseReadinessLeaseLocked());
        });
        if (admitted) {
            const std::string path = requestPath(head);
            const bool open = path == "/llms.txt" || path == "/v1/openapi.json";
            if (!open) {
                routing.databaseLease = lease;
            }
            // The health route answers with its own unavailable body.
            if (!open && !routing.databaseLease && path != "/v1/health") {
                self->send({LocalAPIServer::databaseUnavailableResponse(), std::nullopt, false}, connection);
            } else {
                const std::optional<std::uint64_t> generation =
                    routing.databaseLease ? std::optional(routing.databaseLease->generation) : std::nullopt;
                LocalAPIRoutedResponse response =
                    co_await self->routedResponse(std::move(head), std::move(body), std::move(routing));
                self->send({std::move(response.data), generation, response.keepsConnectionOpen}, connection);
            }
        }
    } catch (...) {
        // A cancelled request (the server stopped or its settings changed) has lost its
        // connection already; nothing is left to answer.
        connection->cancel();
    }
    self->retireRequestTask(key);
}

void LocalAPIServer::send(Envelope envelope, const Connection& connection) {
    queue_.async([weak = weak_from_this(), weakConnection = std::weak_ptr<platform::LoopbackConnection>(connection),
                  envelope = std::move(envelope)]() mutable {
        const auto self = weak.lock();
        const Connection target = weakConnection.lock();
        if (!self || !target) {
            return;
        }
        const bool deliverable = !envelope.databaseGeneration ||
                                 (self->databaseAvailability_ == LocalAPIDatabaseAvailability::available &&
                                  self->databaseReadinessGeneration_ == *envelope.databaseGeneration);
        if (deliverable && envelope.keepsConnectionOpen) {
            if (self->connections_.count(target->identity()) == 0) {
                // Closed meanwhile (by the peer, a stop or a readiness change): nobody to subscribe.
                target->cancel();
                return;
            }
            self->sseSubscribers_[target->identity()] = target;
            target->send(std::move(envelope.data), {});
            // Nothing more is read from a subscriber but its close, which ends the subscription.
            target->closeWhenPeerFinishes();
            self->scheduleHeartbeatLocked();
            return;
        }
        target->send(deliverable ? std::move(envelope.data) : LocalAPIServer::databaseUnavailableResponse(), [target] { target->cancel(); });
    });
}

}  // namespace tandrel
