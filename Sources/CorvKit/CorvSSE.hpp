#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvKit/CorvChangeModels.hpp"
#include "CorvKit/CorvObjectModels.hpp"

// The server-sent event stream of a subscription: bytes to lines to frames to events.
namespace tandrel {

// Why the server closed a subscription; any text is a reason, these are the named ones.
struct CorvSubscriptionCloseReason {
    std::string rawValue;

    static CorvSubscriptionCloseReason serverShutdown() { return {"server_shutdown"}; }
    static CorvSubscriptionCloseReason sdkClosed() { return {"sdk_closed"}; }
    static CorvSubscriptionCloseReason overflow() { return {"overflow"}; }
    static CorvSubscriptionCloseReason drifted() { return {"drifted"}; }

    bool operator==(const CorvSubscriptionCloseReason&) const = default;
};

struct CorvSubscriptionEvent {
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Snapshot {
        CorvQueryResponse response;
        bool operator==(const Snapshot&) const = default;
    };
    struct Changes {
        std::vector<CorvChangeBatch> batches;
        bool operator==(const Changes&) const = default;
    };
    struct Closed {
        CorvSubscriptionCloseReason reason;
        bool operator==(const Closed&) const = default;
    };

    std::variant<Ready, Snapshot, Changes, Closed> value;

    bool isClosed() const { return std::holds_alternative<Closed>(value); }
    bool operator==(const CorvSubscriptionEvent&) const = default;
};

// One dispatched event: its name ("message" when it named none) and its data lines joined by "\n".
struct CorvSSERawFrame {
    std::string event;
    std::string data;
    bool operator==(const CorvSSERawFrame&) const = default;
};

// Cuts a byte stream into frames. Lines end with "\n" or "\r\n" (a lone "\r" does not end one); the
// id and retry fields are ignored; an event name without data still dispatches. Bounded: a line
// longer than `maxLineBytes`, or one event's data past `maxEventDataBytes`, throws
// CorvClientError::subscriptionLimitExceeded, holding no more than about one chunk past the bound.
// Not thread-safe; owned by one subscription.
class CorvSSEParser {
public:
    CorvSSEParser(std::size_t maxLineBytes, std::size_t maxEventDataBytes);

    // The frames this chunk completes, in order; bytes after the last line end wait for the next.
    std::vector<CorvSSERawFrame> feed(std::string_view chunk);

private:
    std::optional<CorvSSERawFrame> consume(std::string_view line);

    std::size_t maxLineBytes_;
    std::size_t maxEventDataBytes_;
    std::string buffer_;
    std::string pendingEvent_;
    std::vector<std::string> pendingData_;
    std::size_t pendingDataBytes_ = 0;
};

// Maps a frame to its event: "ready", "snapshot" (a query answer), "changes" (a list of change
// batches), "closed" (its "reason", empty when missing or unreadable); none for any other name.
// A "snapshot" or "changes" payload that does not decode throws CorvDecodingFailure.
struct CorvSubscriptionFrameDecoder {
    CorvSubscriptionFrameDecoder() = delete;
    static std::optional<CorvSubscriptionEvent> decode(const CorvSSERawFrame& frame);
};

}  // namespace tandrel
