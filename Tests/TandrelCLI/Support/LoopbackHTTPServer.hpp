#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tandrel::testing {

// A stand-in for the application's local API on 127.0.0.1 (an ephemeral port): it reads each
// request head and either answers with a fixed status and a small JSON body or keeps the
// connection open without a word until it is destroyed.
class LoopbackHTTPServer {
public:
    enum class Behaviour { answer, stayQuiet };

    explicit LoopbackHTTPServer(int status, Behaviour behaviour = Behaviour::answer);
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    std::int64_t port() const { return port_; }
    // The request lines received so far ("GET /v1/health HTTP/1.1").
    std::vector<std::string> requestLines() const;

private:
    void serve();

    int status_;
    Behaviour behaviour_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::int64_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requestLines_;
    std::vector<int> heldConnections_;
    std::thread thread_;
};

// A loopback port on which nothing listens (bound once to find it, then released).
std::int64_t unusedLoopbackPort();

}  // namespace tandrel::testing
