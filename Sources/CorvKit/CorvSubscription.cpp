#include "CorvKit/CorvSubscription.hpp"

#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Concurrency/Continuation.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "CorvKit/CorvErrors.hpp"

namespace tandrel {

// The receiving side of one subscription: parses the streamed body under its lock and hands the
// events to the one consumer waiting in next(). The transfer thread calls onResponse, onChunk and
// completed; next() may run on any thread. Waiters are resumed outside the lock.
class CorvSSEStreamHandler {
public:
    using Waiter = Continuation<std::optional<CorvSubscriptionEvent>>;

    CorvSSEStreamHandler(const CorvSubscriptionLimits& limits, std::stop_source transferStop)
        : limits_(limits), parser_(limits.maxLineBytes, limits.maxEventDataBytes), transferStop_(std::move(transferStop)) {}

    void onResponse(const platform::HttpExchange& head) {
        const long status = head.response.statusCode;
        std::lock_guard lock(mutex_);
        if (head.response.isHTTP && (status < 200 || status > 299)) {
            failureStatus_ = static_cast<int>(status);
        }
    }

    // False stops reading: the subscription has ended.
    bool onChunk(std::string_view chunk) {
        std::unique_lock lock(mutex_);
        if (failureStatus_) {
            if (failureBody_.size() + chunk.size() > limits_.maxFailureBodyBytes) {
                return finishLocked(lock, std::make_exception_ptr(CorvClientError::subscriptionLimitExceeded(
                                              "the error answer is longer than " + std::to_string(limits_.maxFailureBodyBytes) + " bytes")));
            }
            failureBody_.append(chunk);
            return true;
        }
        std::vector<CorvSSERawFrame> frames;
        try {
            frames = parser_.feed(chunk);
        } catch (const CorvClientError&) {
            return finishLocked(lock, std::current_exception());
        }
        bool closedNow = false;
        for (const CorvSSERawFrame& frame : frames) {
            std::optional<CorvSubscriptionEvent> event;
            try {
                event = CorvSubscriptionFrameDecoder::decode(frame);
            } catch (const CorvDecodingFailure&) {
                // A frame that does not decode is skipped; the stream goes on.
            }
            if (!event) {
                continue;
            }
            undeliveredBytes_ += frame.data.size() + 1;
            const bool closing = event->isClosed();
            undelivered_.push_back({std::move(*event), frame.data.size() + 1});
            if (closing) {
                // Whatever follows "closed", in this chunk or later, is never delivered.
                sawClosed_ = true;
                closedNow = true;
                break;
            }
        }
        if (undeliveredBytes_ > limits_.maxUndeliveredBytes) {
            return finishLocked(lock, std::make_exception_ptr(CorvClientError::subscriptionLimitExceeded(
                                          "more than " + std::to_string(limits_.maxUndeliveredBytes) + " bytes of events wait unread")));
        }
        if (closedNow) {
            return finishLocked(lock, nullptr);
        }
        handOverLocked(lock);
        return true;
    }

    // The transfer ended: `transportError` is its failure, none when it completed.
    void completed(std::exception_ptr transportError) {
        std::unique_lock lock(mutex_);
        std::exception_ptr end;
        if (sawClosed_) {
            end = nullptr;
        } else if (!failureStatus_) {
            end = transportError ? transportError : std::make_exception_ptr(CorvClientError::subscriptionInterrupted());
        } else {
            try {
                throwCorvFailedAnswer(*failureStatus_, failureBody_);
            } catch (...) {
                end = std::current_exception();
            }
        }
        finishLocked(lock, end);
    }

    void await(Waiter waiter) {
        std::unique_lock lock(mutex_);
        waiter_.emplace(std::move(waiter));
        handOverLocked(lock);
    }

    void stopTransfer() { transferStop_.request_stop(); }

private:
    struct Undelivered {
        CorvSubscriptionEvent event;
        std::size_t bytes;
    };

    // Ends the events once (later ends change nothing) and stops reading.
    bool finishLocked(std::unique_lock<std::mutex>& lock, std::exception_ptr end) {
        if (!finished_) {
            finished_ = true;
            end_ = std::move(end);
        }
        handOverLocked(lock);
        return false;
    }

    // Resumes the waiting consumer with the next event, or with the end once every event is taken.
    void handOverLocked(std::unique_lock<std::mutex>& lock) {
        if (!waiter_ || (undelivered_.empty() && !finished_)) {
            return;
        }
        Waiter waiter = std::move(*waiter_);
        waiter_.reset();
        if (!undelivered_.empty()) {
            Undelivered next = std::move(undelivered_.front());
            undelivered_.pop_front();
            undeliveredBytes_ -= next.bytes;
            lock.unlock();
            std::move(waiter).resume(std::optional<CorvSubscriptionEvent>(std::move(next.event)));
        } else if (end_) {
            std::exception_ptr end = end_;
            lock.unlock();
            std::move(waiter).resumeThrowing(std::move(end));
        } else {
            lock.unlock();
            std::move(waiter).resume(std::optional<CorvSubscriptionEvent>());
        }
        lock.lock();
    }

    const CorvSubscriptionLimits limits_;
    std::mutex mutex_;
    CorvSSEParser parser_;
    std::optional<int> failureStatus_;
    std::string failureBody_;
    bool sawClosed_ = false;
    std::deque<Undelivered> undelivered_;
    std::size_t undeliveredBytes_ = 0;
    bool finished_ = false;
    std::exception_ptr end_;
    std::optional<Waiter> waiter_;
    std::stop_source transferStop_;
};

namespace {

Task<std::optional<CorvSubscriptionEvent>> corvNextSubscriptionEvent(std::shared_ptr<CorvSSEStreamHandler> handler) {
    // A consumer that is cancelled while it waits ends the transfer, which ends the events.
    std::stop_callback stopOnCancel(currentStopToken(), [handler] { handler->stopTransfer(); });
    auto wait = withContinuation<std::optional<CorvSubscriptionEvent>>(
        [handler](CorvSSEStreamHandler::Waiter waiter) { handler->await(std::move(waiter)); });
    co_return co_await wait;
}

}  // namespace

CorvSubscription::CorvSubscription(std::shared_ptr<CorvSSEStreamHandler> handler) : handler_(std::move(handler)) {}

CorvSubscription::~CorvSubscription() {
    if (handler_) {
        handler_->stopTransfer();
    }
}

CorvSubscription CorvSubscription::open(platform::HttpRequest request, const CorvSubscriptionLimits& limits) {
    std::stop_source stop;
    auto handler = std::make_shared<CorvSSEStreamHandler>(limits, stop);
    CorvSubscription subscription(handler);
    subscription.transfer_ = std::jthread([handler, stop, request = std::move(request)] {
        platform::HttpStreamReceiver receiver;
        receiver.onResponse = [&handler](const platform::HttpExchange& head) { handler->onResponse(head); };
        receiver.onChunk = [&handler](std::string_view chunk) { return handler->onChunk(chunk); };
        std::exception_ptr failure;
        try {
            // The bounds are the handler's; the stream as a whole may run for as long as it lasts.
            platform::HttpClient::stream(request, receiver, std::numeric_limits<std::size_t>::max(), stop.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
        handler->completed(failure);
    });
    return subscription;
}

Task<std::optional<CorvSubscriptionEvent>> CorvSubscription::next() { return corvNextSubscriptionEvent(handler_); }

}  // namespace tandrel
