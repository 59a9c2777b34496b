#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tandrel {

// The answer of the application's health route: reachable with the HTTP status whenever any HTTP
// response arrived without a transport error (200 ready, 503 library not yet verified).
struct LocalAPIHealth {
    bool reachable = false;
    std::optional<std::int64_t> statusCode;
};

// One GET of http://127.0.0.1:<port>/v1/health, bounded by `timeout` from connecting to the end
// of the response; the body is read and discarded. A refused connection, a time-out or a port
// that forms no valid address gives an unreachable result. Proxy settings are ignored: the
// request never leaves the loopback interface.
LocalAPIHealth probeLocalAPIHealth(std::int64_t port, std::chrono::milliseconds timeout);

}  // namespace tandrel
