#include "CorvKit/CorvSSE.hpp"

#include "CorvKit/CorvErrors.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

CorvSSEParser::CorvSSEParser(std::size_t maxLineBytes, std::size_t maxEventDataBytes)
    : maxLineBytes_(maxLineBytes), maxEventDataBytes_(maxEventDataBytes) {}

std::vector<CorvSSERawFrame> CorvSSEParser::feed(std::string_view chunk) {
    buffer_.append(chunk);
    std::vector<CorvSSERawFrame> frames;
    std::size_t start = 0;
    for (std::size_t end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n', start)) {
        std::string_view line(buffer_.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > maxLineBytes_) {
            throw CorvClientError::subscriptionLimitExceeded("a line of the event stream is longer than " + std::to_string(maxLineBytes_) +
                                                             " bytes");
        }
        if (std::optional<CorvSSERawFrame> frame = consume(isValidUTF8(line) ? line : std::string_view())) {
            frames.push_back(std::move(*frame));
        }
        start = end + 1;
    }
    // Consumed lines leave the front once per chunk, not once per line.
    buffer_.erase(0, start);
    // A "\r" at the end may be the first half of a "\r\n" cut by the network: not yet the line's.
    const std::size_t unfinishedLineBytes = buffer_.size() - (buffer_.ends_with('\r') ? 1 : 0);
    if (unfinishedLineBytes > maxLineBytes_) {
        throw CorvClientError::subscriptionLimitExceeded("a line of the event stream is longer than " + std::to_string(maxLineBytes_) +
                                                         " bytes");
    }
    return frames;
}

std::optional<CorvSSERawFrame> CorvSSEParser::consume(std::string_view line) {
    if (line.empty()) {
        if (pendingEvent_.empty() && pendingData_.empty()) {
            return std::nullopt;
        }
        CorvSSERawFrame frame{pendingEvent_.empty() ? "message" : std::move(pendingEvent_), {}};
        for (std::size_t index = 0; index < pendingData_.size(); ++index) {
            if (index > 0) {
                frame.data += '\n';
            }
            frame.data += pendingData_[index];
        }
        pendingEvent_.clear();
        pendingData_.clear();
        pendingDataBytes_ = 0;
        return frame;
    }
    if (line.front() == ':') {
        return std::nullopt;
    }
    const std::size_t colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    if (field == "event") {
        pendingEvent_ = value;
    } else if (field == "data") {
        pendingDataBytes_ += value.size() + 1;
        if (pendingDataBytes_ > maxEventDataBytes_) {
            throw CorvClientError::subscriptionLimitExceeded("an event of the stream holds more than " + std::to_string(maxEventDataBytes_) +
                                                             " bytes of data");
        }
        pendingData_.emplace_back(value);
    }
    return std::nullopt;
}

namespace {

struct CorvClosedPayload {
    std::optional<std::string> reason;
    static CorvClosedPayload fromJSON(const CorvJSONObjectReader& reader) { return {reader.optional<std::string>("reason")}; }
};

}  // namespace

std::optional<CorvSubscriptionEvent> CorvSubscriptionFrameDecoder::decode(const CorvSSERawFrame& frame) {
    if (frame.event == "ready") {
        return CorvSubscriptionEvent{CorvSubscriptionEvent::Ready{}};
    }
    if (frame.event == "snapshot") {
        return CorvSubscriptionEvent{CorvSubscriptionEvent::Snapshot{corvDecodeBody<CorvQueryResponse>(frame.data)}};
    }
    if (frame.event == "changes") {
        return CorvSubscriptionEvent{CorvSubscriptionEvent::Changes{corvDecodeBody<std::vector<CorvChangeBatch>>(frame.data)}};
    }
    if (frame.event == "closed") {
        std::string reason;
        try {
            reason = corvDecodeBody<CorvClosedPayload>(frame.data).reason.value_or("");
        } catch (const CorvDecodingFailure&) {
            // A closed frame closes the subscription whatever its payload.
        }
        return CorvSubscriptionEvent{CorvSubscriptionEvent::Closed{{std::move(reason)}}};
    }
    return std::nullopt;
}

}  // namespace tandrel
