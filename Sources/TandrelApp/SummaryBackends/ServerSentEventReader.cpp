#include "TandrelApp/SummaryBackends/ServerSentEventReader.hpp"

#include <stdexcept>

namespace tandrel {

ServerSentEventReader::ServerSentEventReader(std::function<void(std::string_view)> onData, std::size_t maximumLineBytes)
    : onData_(std::move(onData)), maximumLineBytes_(maximumLineBytes) {}

bool ServerSentEventReader::feed(std::string_view chunk) {
    while (!done_ && !chunk.empty()) {
        const std::size_t newline = chunk.find('\n');
        const std::string_view piece = chunk.substr(0, newline);
        if (pending_.size() + piece.size() > maximumLineBytes_) {
            throw std::length_error("a server-sent event line exceeds its limit");
        }
        if (newline == std::string_view::npos) {
            pending_.append(piece);
            break;
        }
        if (pending_.empty()) {
            line(piece);
        } else {
            pending_.append(piece);
            const std::string complete = std::move(pending_);
            pending_.clear();
            line(complete);
        }
        chunk.remove_prefix(newline + 1);
    }
    return !done_;
}

void ServerSentEventReader::finish() {
    if (!done_ && !pending_.empty()) {
        const std::string last = std::move(pending_);
        pending_.clear();
        line(last);
    }
}

void ServerSentEventReader::line(std::string_view text) {
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    constexpr std::string_view prefix = "data: ";
    if (text.substr(0, prefix.size()) != prefix) {
        return;
    }
    const std::string_view payload = text.substr(prefix.size());
    if (payload == "[DONE]") {
        done_ = true;
        return;
    }
    onData_(payload);
}

}  // namespace tandrel
