#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tandrel {

// Reads a server-sent event stream as it arrives, chunk by chunk, and hands each "data: " payload
// to the caller; "data: [DONE]" ends the stream. Lines without that exact prefix (the blank
// included) are skipped. Only the unfinished last line is kept between chunks, and a line longer
// than `maximumLineBytes` fails the stream, so no answer can grow the buffer without bound.
class ServerSentEventReader {
public:
    static constexpr std::size_t defaultMaximumLineBytes = 4u << 20;

    explicit ServerSentEventReader(std::function<void(std::string_view payload)> onData,
                                   std::size_t maximumLineBytes = defaultMaximumLineBytes);

    // False once "[DONE]" was read (the rest is ignored). Throws std::length_error for an over-long line.
    bool feed(std::string_view chunk);
    // The stream ended: a last line without its line break counts.
    void finish();
    bool isDone() const noexcept { return done_; }

private:
    void line(std::string_view text);

    std::function<void(std::string_view)> onData_;
    std::size_t maximumLineBytes_;
    std::string pending_;
    bool done_ = false;
};

}  // namespace tandrel
