#include "Platform/Http/LoopbackHeadListener.hpp"

#include <asio.hpp>

#include <array>
#include <atomic>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

namespace tandrel::platform {

// What lives on the delivering executor: the callbacks and whether cancel() has run.
struct LoopbackHeadListener::Delivery {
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

constexpr std::string_view headEnd = "\r\n\r\n";
constexpr std::size_t readChunkBytes = 4096;

struct Connection {
    explicit Connection(asio::io_context& io) : socket(io), deadline(io) {}
    tcp::socket socket;
    asio::steady_timer deadline;
    std::array<char, readChunkBytes> chunk{};
    std::string accumulated;
    bool open = true;
};

}  // namespace

// What lives on the network thread. Every member but the thread is touched only there (or after
// the thread has ended).
struct LoopbackHeadListener::Network {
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

    void listen() {
        std::error_code error;
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        acceptor.open(endpoint.protocol(), error);
        if (!error) {
            // Lets a new sign-in bind while an earlier one's connections linger in TIME_WAIT; a port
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

    void accept() {
        acceptor.async_accept([this](std::error_code error, tcp::socket socket) {
            if (stopped || error == asio::error::operation_aborted) {
                return;
            }
            if (error) {
                Delivery::post(delivery, [](Delivery& current) { fire(current.callbacks.onFailure); });
                return;
            }
            if (connections.size() >= limits.maxConnections) {
                std::error_code ignored;
                socket.close(ignored);
            } else {
                auto connection = std::make_shared<Connection>(io);
                connection->socket = std::move(socket);
                connections.insert(connection);
                armDeadline(connection);
                read(connection);
            }
            accept();
        });
    }

    void armDeadline(const std::shared_ptr<Connection>& connection) {
        connection->deadline.expires_after(limits.readTimeout);
        connection->deadline.async_wait([this, weak = std::weak_ptr<Connection>(connection)](std::error_code error) {
            if (error == asio::error::operation_aborted) {
                return;
            }
            if (const std::shared_ptr<Connection> expired = weak.lock()) {
                close(expired);
            }
        });
    }

    void read(const std::shared_ptr<Connection>& connection) {
        connection->socket.async_read_some(
            asio::buffer(connection->chunk), [this, connection](std::error_code error, std::size_t count) {
                if (!connection->open) {
                    return;
                }
                connection->accumulated.append(connection->chunk.data(), count);
                if (connection->accumulated.size() > limits.maxHeadBytes) {
                    deliver(connection, {});
                    return;
                }
                const std::size_t end = connection->accumulated.find(headEnd);
                if (end == std::string::npos) {
                    if (!error) {
                        read(connection);
                    } else {
                        deliver(connection, {});
                    }
                    return;
                }
                if (end + headEnd.size() == connection->accumulated.size()) {
                    deliver(connection, std::move(connection->accumulated));
                } else {
                    // A body or a second request: not what this intake reads.
                    deliver(connection, {});
                }
            });
    }

    void deliver(const std::shared_ptr<Connection>& connection, std::string head) {
        connection->accumulated.clear();
        connection->accumulated.shrink_to_fit();
        // From now on the deadline bounds the wait for the answer.
        armDeadline(connection);
        LoopbackResponder respond = makeResponder(connection);
        Delivery::post(delivery, [head = std::move(head), respond = std::move(respond)](Delivery& current) mutable {
            if (current.callbacks.onRequest) {
                current.callbacks.onRequest(std::move(head), std::move(respond));
            }
        });
    }

    LoopbackResponder makeResponder(const std::shared_ptr<Connection>& connection) {
        auto used = std::make_shared<std::atomic<bool>>(false);
        return [this, weak = std::weak_ptr<Connection>(connection), used, owner = delivery](
                   std::string bytes, std::function<void()> sent) {
            // Called on the delivering executor, like cancel(): a listener that is still there and
            // not cancelled keeps its network thread until this post has been handled.
            const std::shared_ptr<Delivery> current = owner.lock();
            if (!current || current->cancelled || used->exchange(true)) {
                return;
            }
            auto payload = std::make_shared<std::string>(std::move(bytes));
            asio::post(io, [this, weak, payload, sent = std::move(sent)]() mutable {
                const std::shared_ptr<Connection> target = weak.lock();
                if (!target || !target->open) {
                    Delivery::post(delivery, [sent = std::move(sent)](Delivery&) { fire(sent); });
                    return;
                }
                asio::async_write(target->socket, asio::buffer(*payload),
                                  [this, target, payload, sent = std::move(sent)](std::error_code, std::size_t) mutable {
                                      Delivery::post(delivery, [sent = std::move(sent)](Delivery&) { fire(sent); });
                                      close(target);
                                  });
            });
        };
    }

    void close(const std::shared_ptr<Connection>& connection) {
        if (!connection->open) {
            return;
        }
        connection->open = false;
        std::error_code ignored;
        connection->deadline.cancel();
        connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
        connection->socket.close(ignored);
        connections.erase(connection);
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

    static void fire(const std::function<void()>& callback) {
        if (callback) {
            callback();
        }
    }
};

LoopbackHeadListener::LoopbackHeadListener(std::uint16_t port, Executor& deliverOn, Limits limits)
    : delivery_(std::make_shared<Delivery>(deliverOn)),
      network_(std::make_shared<Network>(port, limits, delivery_)) {}

LoopbackHeadListener::~LoopbackHeadListener() { cancel(); }

void LoopbackHeadListener::start(Callbacks callbacks) {
    if (delivery_->cancelled || network_->thread.joinable()) {
        return;
    }
    delivery_->callbacks = std::move(callbacks);
    Network* network = network_.get();
    network->work.emplace(network->io.get_executor());
    asio::post(network->io, [network] { network->listen(); });
    network->thread = std::thread([network] { network->io.run(); });
}

void LoopbackHeadListener::cancel() {
    delivery_->cancelled = true;
    delivery_->callbacks = {};
    Network* network = network_.get();
    if (network->thread.joinable()) {
        asio::post(network->io, [network] { network->stopOnNetworkThread(); });
        network->thread.join();
    }
}

std::uint16_t LoopbackHeadListener::boundPort() const { return delivery_->boundPort; }

}  // namespace tandrel::platform
