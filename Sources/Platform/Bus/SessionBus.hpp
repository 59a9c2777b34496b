#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tandrel::platform {

// The user's D-Bus session bus (sd-bus), as far as this system's processes use it: signals with no
// arguments, each naming an object path, an interface and a member.
struct SessionBusSignal {
    std::string path;
    std::string interfaceName;
    std::string member;
};

// Emits `signal` and waits until it left this process. Throws SystemError when no session bus can
// be reached or the bus refuses the signal.
void emitSessionBusSignal(const SessionBusSignal& signal);

// Calls `handler` on a thread of its own each time `signal` arrives from any process of the user,
// until the subscription is destroyed. The handler runs inside the bus library's C callback, so
// nothing it throws may leave it: a throwing handler is reported through `onFailure` and the next
// signal is delivered as usual. A connection that fails while dispatching is reported there too,
// and ends the delivery. Construction throws SystemError when no session bus can be reached.
class SessionBusSubscription {
public:
    struct Failure {
        enum class Kind { handlerThrew, connectionFailed };
        Kind kind;
        int errorNumber = 0;  // for connectionFailed
    };
    using Handler = std::function<void()>;
    // Runs on the subscription's thread; it must not throw (what it throws is dropped).
    using FailureReporter = std::function<void(const Failure&)>;

    SessionBusSubscription(SessionBusSignal signal, Handler handler, FailureReporter onFailure);
    ~SessionBusSubscription();
    SessionBusSubscription(const SessionBusSubscription&) = delete;
    SessionBusSubscription& operator=(const SessionBusSubscription&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tandrel::platform
