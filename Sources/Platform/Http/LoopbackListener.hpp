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
    // Queues all of `bytes` behind what is still being written: one write is on the wire at a
    // time. `sent` follows once they were handed to the network or could not be. The connection
    // is closed when a write fails, when one takes longer than the listener's write time-out (a
    // peer that stopped reading), or when a send finds more than the listener's bound still
    // waiting. A connection that is being answered no longer counts as pending (see admit()).
    virtual void send(std::string bytes, std::function<void()> sent) = 0;
    // Closes the connection; `onClosed` follows unless it has already run.
    virtual void cancel() = 0;
    // Runs once, when the connection was closed by either side, failed or timed out.
    virtual void setOnClosed(std::function<void()> onClosed) = 0;
    // The deadline after which the connection is closed: armed on arrival with the listener's
    // request time-out; re-armed from now, or lifted for a connection its owner keeps open.
    virtual void armDeadline(std::chrono::milliseconds timeout) = 0;
    virtual void liftDeadline() = 0;
    // The connection's owner has taken it on: it leaves the listener's share of pending
    // connections (those still sending their request), so later arrivals no longer push it out.
    virtual void admit() = 0;
    // Reads and drops whatever the peer still sends, and closes the connection once the peer
    // finishes or the connection fails: how a connection kept open for writing only learns that
    // its reader has gone.
    virtual void closeWhenPeerFinishes() = 0;
    // A number no other connection of the process has.
    virtual std::uint64_t identity() const = 0;
};

// A TCP listener on the IPv4 loopback address only (the address is the whole access rule: peers
// are not checked). It hands each accepted connection to `onConnection` and knows nothing of what
// the bytes mean. Hardened for what any local process can send: a connection is closed when its
// deadline passes (armed on arrival, see LoopbackConnection), and at most `maxPendingConnections`
// connections that their owner has not admitted are kept. An arrival beyond that pushes out the
// oldest pending one, preferring one that has sent nothing: it is sent `overflowReply` and
// closed. Idle sockets therefore cannot lock out a client that sends its request at once.
//
// The network work runs on a thread of its own; every callback runs on `deliverOn`. Create, start
// and cancel on `deliverOn`. After cancel() no callback runs, also for work that completes later.
class LoopbackListener {
public:
    struct Limits {
        std::chrono::milliseconds requestTimeout{5000};
        std::size_t maxPendingConnections = 8;
        // One write (of one send) may take this long before the connection is closed.
        std::chrono::milliseconds writeTimeout{10000};
        // Bytes a connection may have waiting behind the write in flight.
        std::size_t maxQueuedBytes = 1024 * 1024;
        // Written, as far as the socket takes it at once, to a connection pushed out.
        std::string overflowReply;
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
