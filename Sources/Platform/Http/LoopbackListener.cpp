#include "Platform/Http/LoopbackListener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>

#include <array>
#include <cerrno>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tandrel::platform {

// What lives on the delivering executor: the callbacks and whether cancel() has run.
struct LoopbackListener::Delivery {
    explicit Delivery(Executor& target) : executor(target) {}
    Executor& executor;
    Callbacks callbacks;
    bool cancelled = false;
    std::atomic<std::uint16_t> boundPort{0};

    // Runs `work` on the executor unless the listener is gone or cancelled by then.
    static void post(const std::weak_ptr<Delivery>& weak, std::function<void(Delivery&)> work) {
        const std::shared_ptr<Delivery> delivery = weak.lock();
        if (!delivery) {
            return;
        }
        delivery->executor.post([weak, work = std::move(work)] {
            if (const std::shared_ptr<Delivery> current = weak.lock(); current && !current->cancelled) {
                work(*current);
            }
        });
    }
};

namespace {

using asio::ip::tcp;

std::atomic<std::uint64_t> nextIdentity{1};

void fire(const std::function<void()>& callback) {
    if (callback) {
        callback();
    }
}

}  // namespace

// What lives on the network thread. Every member but the thread is touched only there (or after
// the thread has ended).
struct LoopbackListener::Network : std::enable_shared_from_this<LoopbackListener::Network> {
    // One connection. Its socket, timers and outgoing queue are touched only on the network
    // thread, and used only while it is open; `onClosed` only on the delivering executor. The
    // socket object outlives its closing, since a write in progress still refers to it, and the
    // network (its io_context) outlives every socket object.
    class Connection final : public LoopbackConnection, public std::enable_shared_from_this<Connection> {
    public:
        struct Outgoing {
            std::string bytes;
            std::function<void()> sent;
        };

        Connection(std::shared_ptr<Network> network, tcp::socket socket)
            : network_(std::move(network)), socket_(std::make_unique<tcp::socket>(std::move(socket))),
              deadline_(std::make_unique<asio::steady_timer>(socket_->get_executor())),
              writeDeadline_(std::make_unique<asio::steady_timer>(socket_->get_executor())) {
            std::error_code ignored;
            socket_->non_blocking(true, ignored);
        }

        void receive(std::size_t maxBytes, ReceiveCompletion completion) override {
            onNetwork([maxBytes, completion = std::move(completion)](Network&, Connection& self) mutable {
                self.readWhenReady(std::max<std::size_t>(maxBytes, 1), std::move(completion));
            });
        }

        void send(std::string bytes, std::function<void()> sent) override {
            onNetwork([bytes = std::move(bytes), sent = std::move(sent)](Network& network, Connection& self) mutable {
                if (self.socket() == nullptr) {
                    network.deliver([sent = std::move(sent)] { fire(sent); });
                    return;
                }
                network.pending.erase(self.identity_);
                if (self.waitingBytes_ > network.limits.maxQueuedBytes) {
                    // A reader this far behind is not reading: it gives up its slot.
                    network.deliver([sent = std::move(sent)] { fire(sent); });
                    network.close(self.shared_from_this());
                    return;
                }
                self.waitingBytes_ += bytes.size();
                self.outgoing_.push_back({std::move(bytes), std::move(sent)});
                if (!self.writing_) {
                    network.writeNext(self.shared_from_this());
                }
            });
        }

        void cancel() override {
            onNetwork([](Network& network, Connection& self) { network.close(self.shared_from_this()); });
        }

        void setOnClosed(std::function<void()> onClosed) override { onClosed_ = std::move(onClosed); }

        void armDeadline(std::chrono::milliseconds timeout) override {
            onNetwork([timeout](Network& network, Connection& self) { network.arm(self.shared_from_this(), timeout); });
        }

        void liftDeadline() override {
            onNetwork([](Network&, Connection& self) {
                if (self.socket() != nullptr) {
                    self.deadline_->cancel();
                }
            });
        }

        void admit() override {
            onNetwork([](Network& network, Connection& self) { network.pending.erase(self.identity_); });
        }

        void closeWhenPeerFinishes() override {
            onNetwork([](Network& network, Connection& self) { network.drainUntilPeerFinishes(self.shared_from_this()); });
        }

        std::uint64_t identity() const override { return identity_; }

        // Network thread only.
        tcp::socket* socket() { return open_ ? socket_.get() : nullptr; }
        asio::steady_timer* deadline() { return open_ ? deadline_.get() : nullptr; }
        asio::steady_timer* writeDeadline() { return open_ ? writeDeadline_.get() : nullptr; }
        bool& writing() { return writing_; }
        // Nothing read from it yet and nothing waiting in the socket: a connection that sends nothing.
        bool isSilent() {
            std::error_code ignored;
            return !receivedAny_ && open_ && socket_->available(ignored) == 0;
        }
        // Waits for readability and reads only then, so that bytes the peer sent stay visible to
        // isSilent() until this connection has taken them.
        void readWhenReady(std::size_t maxBytes, ReceiveCompletion completion) {
            if (socket() == nullptr) {
                return;
            }
            socket_->async_wait(tcp::socket::wait_read, [self = shared_from_this(), maxBytes,
                                                          completion = std::move(completion)](std::error_code error) mutable {
                if (error == asio::error::operation_aborted || self->socket() == nullptr) {
                    return;
                }
                std::string bytes(error ? 0 : maxBytes, '\0');
                std::error_code readError = error;
                std::size_t count = 0;
                if (!error) {
                    count = self->socket_->read_some(asio::buffer(bytes), readError);
                    if (readError == asio::error::would_block || readError == asio::error::try_again) {
                        self->readWhenReady(maxBytes, std::move(completion));
                        return;
                    }
                }
                self->receivedAny_ = self->receivedAny_ || count > 0;
                bytes.resize(count);
                const bool finished = readError == asio::error::eof;
                const bool failed = readError && !finished;
                self->network_->deliver([bytes = std::move(bytes), finished, failed, completion = std::move(completion)]() mutable {
                    completion(std::move(bytes), finished, failed);
                });
            });
        }
        std::optional<Outgoing> takeOutgoing() {
            if (outgoing_.empty()) {
                return std::nullopt;
            }
            Outgoing next = std::move(outgoing_.front());
            outgoing_.pop_front();
            waitingBytes_ -= next.bytes.size();
            return next;
        }
        // The completions of what will never be written.
        std::vector<std::function<void()>> release() {
            open_ = false;
            std::vector<std::function<void()>> unsent;
            for (Outgoing& item : outgoing_) {
                unsent.push_back(std::move(item.sent));
            }
            outgoing_.clear();
            waitingBytes_ = 0;
            return unsent;
        }
        // Delivering executor only.
        void closed() {
            std::function<void()> onClosed = std::move(onClosed_);
            onClosed_ = {};
            fire(onClosed);
        }

    private:
        void onNetwork(std::function<void(Network&, Connection&)> job) {
            // Work for a network thread that has ended would never run, and would keep this
            // connection (and so the network) alive.
            if (!network_->acceptsWork) {
                return;
            }
            asio::post(network_->io, [network = network_.get(), weak = weak_from_this(), job = std::move(job)]() mutable {
                if (const std::shared_ptr<Connection> self = weak.lock()) {
                    job(*network, *self);
                }
            });
        }

        std::shared_ptr<Network> network_;
        std::unique_ptr<tcp::socket> socket_;
        std::unique_ptr<asio::steady_timer> deadline_;
        std::unique_ptr<asio::steady_timer> writeDeadline_;
        std::deque<Outgoing> outgoing_;
        std::size_t waitingBytes_ = 0;
        bool open_ = true;
        bool writing_ = false;
        bool receivedAny_ = false;
        std::function<void()> onClosed_;
        std::uint64_t identity_ = nextIdentity.fetch_add(1);
    };

    Network(std::uint16_t requestedPort, Limits chosenLimits, std::weak_ptr<Delivery> owner)
        : port(requestedPort), limits(chosenLimits), delivery(std::move(owner)) {}

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    tcp::acceptor acceptor{io};
    std::set<std::shared_ptr<Connection>> connections;
    // The connections not yet admitted by their owner, in order of arrival.
    std::map<std::uint64_t, std::shared_ptr<Connection>> pending;
    std::uint16_t port;
    Limits limits;
    std::weak_ptr<Delivery> delivery;
    std::thread thread;
    bool stopped = false;
    // False once the network thread has ended.
    std::atomic<bool> acceptsWork{true};

    void deliver(std::function<void()> job) {
        Delivery::post(delivery, [job = std::move(job)](Delivery&) { job(); });
    }

    void listen() {
        std::error_code error;
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        // Close-on-exec from the start: a program we start must not keep our port.
        const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listening < 0) {
            error = std::error_code(errno, std::system_category());
        } else if (acceptor.assign(endpoint.protocol(), listening, error); error) {
            ::close(listening);
        }
        if (!error) {
            // Lets a restarted listener bind while earlier connections linger in TIME_WAIT; a port
            // that another listener holds still fails.
            acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        }
        if (!error) {
            acceptor.bind(endpoint, error);
        }
        if (!error) {
            acceptor.listen(asio::socket_base::max_listen_connections, error);
        }
        if (error) {
            acceptor.close(error);
            Delivery::post(delivery, [](Delivery& current) { fire(current.callbacks.onFailure); });
            return;
        }
        const std::uint16_t bound = acceptor.local_endpoint(error).port();
        if (const std::shared_ptr<Delivery> current = delivery.lock()) {
            current->boundPort = bound;
        }
        Delivery::post(delivery, [](Delivery& current) { fire(current.callbacks.onReady); });
        accept();
    }

    // Asio accepts without close-on-exec, so a connection is taken with accept4 once the
    // listening socket is readable.
    void accept() {
        acceptor.async_wait(tcp::acceptor::wait_read, [this](std::error_code error) {
            if (stopped || error == asio::error::operation_aborted) {
                return;
            }
            tcp::socket socket(io);
            if (!error) {
                const int accepted = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)) {
                    accept();  // the peer gave up before we took it
                    return;
                }
                if (accepted < 0) {
                    error = std::error_code(errno, std::system_category());
                } else {
                    socket.assign(tcp::v4(), accepted, error);
                }
            }
            if (error) {
                Delivery::post(delivery, [](Delivery& current) { fire(current.callbacks.onFailure); });
                return;
            }
            if (pending.size() >= limits.maxPendingConnections) {
                pushOutOnePending();
            }
            auto connection = std::make_shared<Connection>(shared_from_this(), std::move(socket));
            connections.insert(connection);
            pending.emplace(connection->identity(), connection);
            arm(connection, limits.requestTimeout);
            Delivery::post(delivery, [connection](Delivery& current) {
                if (current.callbacks.onConnection) {
                    current.callbacks.onConnection(connection);
                }
            });
            accept();
        });
    }

    void arm(const std::shared_ptr<Connection>& connection, std::chrono::milliseconds timeout) {
        asio::steady_timer* deadline = connection->deadline();
        if (deadline == nullptr) {
            return;
        }
        deadline->expires_after(timeout);
        deadline->async_wait([this, weak = std::weak_ptr<Connection>(connection)](std::error_code error) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (const std::shared_ptr<Connection> expired = weak.lock()) {
                close(expired);
            }
        });
    }

    // The oldest pending connection that has sent nothing, else the oldest pending one, is told
    // `overflowReply` and closed.
    void pushOutOnePending() {
        if (pending.empty()) {
            return;
        }
        std::shared_ptr<Connection> victim = pending.begin()->second;
        for (const auto& [identity, candidate] : pending) {
            if (candidate->isSilent()) {
                victim = candidate;
                break;
            }
        }
        if (!limits.overflowReply.empty()) {
            std::error_code ignored;
            victim->socket()->non_blocking(true, ignored);
            victim->socket()->write_some(asio::buffer(limits.overflowReply), ignored);
        }
        close(victim);
    }

    void writeNext(const std::shared_ptr<Connection>& connection) {
        std::optional<Connection::Outgoing> next = connection->takeOutgoing();
        if (!next || connection->socket() == nullptr) {
            connection->writing() = false;
            return;
        }
        connection->writing() = true;
        auto item = std::make_shared<Connection::Outgoing>(std::move(*next));
        asio::steady_timer* writeDeadline = connection->writeDeadline();
        writeDeadline->expires_after(limits.writeTimeout);
        writeDeadline->async_wait([this, weak = std::weak_ptr<Connection>(connection)](std::error_code error) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (const std::shared_ptr<Connection> stalled = weak.lock()) {
                close(stalled);
            }
        });
        asio::async_write(*connection->socket(), asio::buffer(item->bytes),
                          [this, connection, item](std::error_code error, std::size_t) {
                              deliver([sent = std::move(item->sent)] { fire(sent); });
                              if (connection->socket() == nullptr) {
                                  return;
                              }
                              connection->writeDeadline()->cancel();
                              if (error) {
                                  close(connection);
                                  return;
                              }
                              writeNext(connection);
                          });
    }

    void drainUntilPeerFinishes(const std::shared_ptr<Connection>& connection) {
        if (connection->socket() == nullptr) {
            return;
        }
        auto buffer = std::make_shared<std::array<char, 512>>();
        connection->socket()->async_read_some(asio::buffer(*buffer), [this, connection, buffer](std::error_code error,
                                                                                                std::size_t) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (error) {
                close(connection);
            } else {
                drainUntilPeerFinishes(connection);
            }
        });
    }

    void close(const std::shared_ptr<Connection>& connection) {
        tcp::socket* socket = connection->socket();
        if (socket == nullptr) {
            return;
        }
        std::error_code ignored;
        connection->deadline()->cancel();
        connection->writeDeadline()->cancel();
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
        for (std::function<void()>& sent : connection->release()) {
            deliver([sent = std::move(sent)] { fire(sent); });
        }
        connections.erase(connection);
        pending.erase(connection->identity());
        Delivery::post(delivery, [connection](Delivery&) { connection->closed(); });
    }

    void stopOnNetworkThread() {
        stopped = true;
        std::error_code ignored;
        acceptor.close(ignored);
        for (const std::shared_ptr<Connection>& connection : std::set(connections)) {
            close(connection);
        }
        work.reset();
    }
};

LoopbackListener::LoopbackListener(std::uint16_t port, Executor& deliverOn, Limits limits)
    : delivery_(std::make_shared<Delivery>(deliverOn)),
      network_(std::make_shared<Network>(port, limits, delivery_)) {}

LoopbackListener::~LoopbackListener() { cancel(); }

void LoopbackListener::start(Callbacks callbacks) {
    if (delivery_->cancelled || network_->thread.joinable()) {
        return;
    }
    delivery_->callbacks = std::move(callbacks);
    Network* network = network_.get();
    network->work.emplace(network->io.get_executor());
    asio::post(network->io, [network] { network->listen(); });
    network->thread = std::thread([network] { network->io.run(); });
}

void LoopbackListener::cancel() {
    delivery_->cancelled = true;
    delivery_->callbacks = {};
    Network* network = network_.get();
    if (network->thread.joinable()) {
        asio::post(network->io, [network] { network->stopOnNetworkThread(); });
        network->thread.join();
        network->acceptsWork = false;
    }
}

std::uint16_t LoopbackListener::boundPort() const { return delivery_->boundPort; }

}  // namespace tandrel::platform
