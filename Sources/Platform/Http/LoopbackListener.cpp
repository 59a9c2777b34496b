#include "Platform/Http/LoopbackListener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>

#include <cerrno>

#include <atomic>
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
    // One connection. Its socket and timer exist only while it is open and are touched only on the
    // network thread; `onClosed` only on the delivering executor.
    class Connection final : public LoopbackConnection, public std::enable_shared_from_this<Connection> {
    public:
        Connection(std::weak_ptr<Network> network, tcp::socket socket)
            : network_(std::move(network)), socket_(std::make_unique<tcp::socket>(std::move(socket))),
              deadline_(std::make_unique<asio::steady_timer>(socket_->get_executor())) {}

        void receive(std::size_t maxBytes, ReceiveCompletion completion) override {
            onNetwork([maxBytes, completion = std::move(completion)](Network& network, Connection& self) mutable {
                if (!self.socket_) {
                    return;
                }
                auto buffer = std::make_shared<std::vector<char>>(std::max<std::size_t>(maxBytes, 1));
                self.socket_->async_read_some(
                    asio::buffer(*buffer), [weak = network.weak_from_this(), buffer, completion = std::move(completion)](
                                               std::error_code error, std::size_t count) mutable {
                        const std::shared_ptr<Network> current = weak.lock();
                        if (!current || error == asio::error::operation_aborted) {
                            return;
                        }
                        std::string bytes(buffer->data(), count);
                        const bool finished = error == asio::error::eof;
                        const bool failed = error && !finished;
                        current->deliver([bytes = std::move(bytes), finished, failed,
                                          completion = std::move(completion)]() mutable {
                            completion(std::move(bytes), finished, failed);
                        });
                    });
            });
        }

        void send(std::string bytes, std::function<void()> sent) override {
            onNetwork([bytes = std::move(bytes), sent = std::move(sent)](Network& network, Connection& self) mutable {
                if (!self.socket_) {
                    network.deliver([sent = std::move(sent)] { fire(sent); });
                    return;
                }
                auto payload = std::make_shared<std::string>(std::move(bytes));
                asio::async_write(*self.socket_, asio::buffer(*payload),
                                  [weak = network.weak_from_this(), payload, sent = std::move(sent)](
                                      std::error_code, std::size_t) mutable {
                                      if (const std::shared_ptr<Network> current = weak.lock()) {
                                          current->deliver([sent = std::move(sent)] { fire(sent); });
                                      }
                                  });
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
                if (self.deadline_) {
                    self.deadline_->cancel();
                }
            });
        }

        std::uint64_t identity() const override { return identity_; }

        // Network thread only.
        tcp::socket* socket() { return socket_.get(); }
        asio::steady_timer* deadline() { return deadline_.get(); }
        void release() {
            deadline_.reset();
            socket_.reset();
        }
        // Delivering executor only.
        void closed() {
            std::function<void()> onClosed = std::move(onClosed_);
            onClosed_ = {};
            fire(onClosed);
        }

    private:
        void onNetwork(std::function<void(Network&, Connection&)> work) {
            const std::shared_ptr<Network> network = network_.lock();
            if (!network) {
                return;
            }
            asio::post(network->io, [weak = std::weak_ptr<Network>(network), self = shared_from_this(),
                                     work = std::move(work)]() mutable {
                if (const std::shared_ptr<Network> current = weak.lock()) {
                    work(*current, *self);
                }
            });
        }

        std::weak_ptr<Network> network_;
        std::unique_ptr<tcp::socket> socket_;
        std::unique_ptr<asio::steady_timer> deadline_;
        std::function<void()> onClosed_;
        std::uint64_t identity_ = nextIdentity.fetch_add(1);
    };

    Network(std::uint16_t requestedPort, Limits chosenLimits, std::weak_ptr<Delivery> owner)
        : port(requestedPort), limits(chosenLimits), delivery(std::move(owner)) {}

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    tcp::acceptor acceptor{io};
    std::set<std::shared_ptr<Connection>> connections;
    std::uint16_t port;
    Limits limits;
    std::weak_ptr<Delivery> delivery;
    std::thread thread;
    bool stopped = false;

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
            if (connections.size() >= limits.maxConnections) {
                std::error_code ignored;
                socket.close(ignored);
            } else {
                auto connection = std::make_shared<Connection>(weak_from_this(), std::move(socket));
                connections.insert(connection);
                arm(connection, limits.requestTimeout);
                Delivery::post(delivery, [connection](Delivery& current) {
                    if (current.callbacks.onConnection) {
                        current.callbacks.onConnection(connection);
                    }
                });
            }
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

    void close(const std::shared_ptr<Connection>& connection) {
        tcp::socket* socket = connection->socket();
        if (socket == nullptr) {
            return;
        }
        std::error_code ignored;
        connection->deadline()->cancel();
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
        connection->release();
        connections.erase(connection);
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
    }
}

std::uint16_t LoopbackListener::boundPort() const { return delivery_->boundPort; }

}  // namespace tandrel::platform
