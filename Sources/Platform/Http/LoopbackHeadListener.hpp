#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Concurrency/Executor.hpp"
#include "Platform/Http/LoopbackListener.hpp"

namespace tandrel::platform {

// Sends the answer of one delivered request head and then closes its connection; `sent` runs on the
// delivering executor once the bytes were handed to the network (or could not be). Used at most once.
using LoopbackResponder = std::function<void(std::string bytes, std::function<void()> sent)>;

// A minimal HTTP/1.1 intake on the IPv4 loopback address only: accepts connections, reads one
// request head from each (up to the blank line), hands its text and a responder to `onRequest`,
// writes the answer and closes the connection. It knows nothing of what the requests mean.
// An unusable request (a head longer than `maxHeadBytes`, bytes after the blank line, a peer that
// stopped sending first, a read error, text that is not UTF-8) is delivered as an empty text.
// A connection that has not delivered a complete head within `readTimeout`, or whose delivered head
// is not answered within it, is closed; an arrival beyond `maxConnections` open ones closes the
// oldest connection that has sent nothing (else the oldest one), so idle sockets cannot lock it up.
//
// Built on LoopbackListener: the network work runs on a thread of its own; every callback runs on `deliverOn`. Create, start
// and cancel on `deliverOn` (the main thread in the application). After cancel() no callback runs,
// also for work that completes later.
class LoopbackHeadListener {
public:
    struct Limits {
        std::size_t maxHeadBytes = 16384;
        std::chrono::milliseconds readTimeout{5000};
        std::size_t maxConnections = 8;
    };

    struct Callbacks {
        std::function<void()> onReady;
        // The port could not be bound (another program holds it) or the listener broke.
        std::function<void()> onFailure;
        std::function<void(std::string head, LoopbackResponder respond)> onRequest;
    };

    // Port 0 asks the system for a free port (boundPort() tells which once ready).
    LoopbackHeadListener(std::uint16_t port, Executor& deliverOn, Limits limits);
    ~LoopbackHeadListener();
    LoopbackHeadListener(const LoopbackHeadListener&) = delete;
    LoopbackHeadListener& operator=(const LoopbackHeadListener&) = delete;

    // Binds and listens; `onReady` or `onFailure` follows. Once only.
    void start(Callbacks callbacks);
    // Stops listening, closes every connection and drops the callbacks; may be called repeatedly
    // and before start().
    void cancel();

    // The bound port; 0 before the listener is ready.
    std::uint16_t boundPort() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    LoopbackListener listener_;
};

}  // namespace tandrel::platform
