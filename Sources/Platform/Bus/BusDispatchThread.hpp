#pragma once

#include <functional>
#include <thread>

struct sd_bus;

namespace tandrel::platform {

// Runs an sd-bus connection's callbacks on a thread of its own until destroyed: the one loop
// behind every object and subscription this process keeps on the session bus. The connection
// stays the caller's; it must outlive the thread and is touched by nothing else meanwhile.
class BusDispatchThread {
public:
    // Called on the dispatch thread with the error number when the connection fails; dispatching
    // then ends. It must not throw.
    using ConnectionFailure = std::function<void(int errorNumber)>;

    BusDispatchThread(sd_bus* bus, ConnectionFailure onFailure);
    // Stops the loop and waits for it; a callback that runs meanwhile finishes first.
    ~BusDispatchThread();
    BusDispatchThread(const BusDispatchThread&) = delete;
    BusDispatchThread& operator=(const BusDispatchThread&) = delete;

private:
    void dispatchUntilStopped();

    sd_bus* bus_;
    ConnectionFailure onFailure_;
    int stopEvent_ = -1;
    std::thread thread_;
};

}  // namespace tandrel::platform
