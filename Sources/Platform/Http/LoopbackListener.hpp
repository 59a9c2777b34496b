#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Concurrency/Executor.hpp"

namespace tandrel::platform {

// One accepted TCP connection of a LoopbackListener. Every operation may be called from any
// thread; every completion runs on the listener's delivering executor, and none runs after the
// listener was cancelled.
class LoopbackConnection {
public:
    // One read: `bytes` (possibly empty), whether the peer has finished sending, whether the read
    // failed (a reset). A read pending when the connection closes never completes: onClosed tells.
    using ReceiveCompletion = std::function<void(std::string bytes, bool peerFinished, bool failed)>;

    virtual ~LoopbackConnection() = default;

    // Reads between 1 and `maxBytes` bytes, or learns that none will come.
    virtual void receive(std::size_t maxBytes, ReceiveCompletion completion) = 0;
    // Writes all of `bytes`; `sent` follows once they were handed to the network or could not be.
    virtual void send(std::string bytes, std::function<void()> sent) = 0;
    // Closes the connection; `onClosed` follows unless it has already run.
    virtual void cancel() = 0;
    // Runs once, when the connection was closed by either side, failed or timed out.
    virtual void setOnClosed(std::function<void()> onClosed) = 0;
    // The deadline after which the connection is closed: armed on arrival with the listener's
    // request time-out; re-armed from now, or lifted for a connection its owner keeps open.
    virtual void armDeadline(std::chrono::milliseconds timeout) = 0;
    virtual void liftDeadline() = 0;
    // A number no other connection of the process has.
    virtual std::uint64_t identity() const = 0;
};

// A TCP listener on the IPv4 loopback address only (the address is the whole access rule: peers
// are not checked). It hands each accepted connection to `onConnection` and knows nothing of what
// the bytes mean. Hardened for what any local process can send: a connection is closed when its
// deadline passes (armed on arrival, see LoopbackConnection), and connections beyond
// `maxConnections` are closed on arrival.
//
// The network work runs on a thread of its own; every callback runs on `deliverOn`. Create, start
// and cancel on `deliverOn`. After cancel() no callback runs, also for work that completes later.
class LoopbackListener {
public:
    struct Limits {
        std::chrono::milliseconds requestTimeout{5000};
        std::size_t maxConnections = 8;
    };

    struct Callbacks {
        std::function<void()> onReady;
        // The port could not be bound (another program holds it) or the listener broke.
        std::function<void()> onFailure;
        std::function<void(std::shared_ptr<LoopbackConnection> connection)> onConnection;
    };

    // Port 0 asks the system for a free port (boundPort() tells which once ready).
    LoopbackListener(std::uint16_t port, Executor& deliverOn, Limits limits);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Binds and listens; `onReady` or `onFailure` follows. Once only.
    void start(Callbacks callbacks);
    // Stops listening, closes every connection and drops the callbacks; may be called repeatedly
    // and before start().
    void cancel();

    // The bound port; 0 before the listener is ready.
    std::uint16_t boundPort() const;

    struct Network;
    struct Delivery;

private:
    std::shared_ptr<Delivery> delivery_;
    std::shared_ptr<Network> network_;
};

}  // namespace tandrel::platform
