#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <thread>

#include "Concurrency/Task.hpp"
#include "CorvKit/CorvSSE.hpp"
#include "Platform/Http/HttpClient.hpp"

namespace tandrel {

// How much one subscription holds at most; past a bound its events end with
// CorvClientError::subscriptionLimitExceeded and its transfer stops.
struct CorvSubscriptionLimits {
    std::size_t maxLineBytes = 8 * 1024 * 1024;
    std::size_t maxEventDataBytes = 16 * 1024 * 1024;
    // An error answer's body (only its envelope or first 300 bytes are used).
    std::size_t maxFailureBodyBytes = 64 * 1024;
    // The data of the events received and not yet taken with next().
    std::size_t maxUndeliveredBytes = 64 * 1024 * 1024;
};

class CorvSSEStreamHandler;

// One open query subscription: its own transfer on a thread of its own, its events in order.
// A "closed" event is the last and ends the events cleanly; an answer that ends without one ends
// them with CorvClientError::subscriptionInterrupted; a non-2xx answer ends them, without any
// event, with the error of its body (CorvServerError or CorvClientError::unexpectedStatus); a
// transport failure with that failure. Dropping the subscription, or cancelling the task waiting
// in next(), ends the transfer. One consumer at a time.
class CorvSubscription {
public:
    // Starts `request` (a streamed POST) at once.
    static CorvSubscription open(platform::HttpRequest request, const CorvSubscriptionLimits& limits);

    CorvSubscription(CorvSubscription&&) noexcept = default;
    CorvSubscription& operator=(CorvSubscription&&) = delete;
    // Stops the transfer and waits for its thread, which a stop ends at once.
    ~CorvSubscription();

    // The next event; none once the subscription ended cleanly; throws the error that ended it.
    Task<std::optional<CorvSubscriptionEvent>> next();

private:
    explicit CorvSubscription(std::shared_ptr<CorvSSEStreamHandler> handler);

    std::shared_ptr<CorvSSEStreamHandler> handler_;
    std::jthread transfer_;
};

}  // namespace tandrel
