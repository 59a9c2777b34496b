#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace tandrel::platform {

struct HttpRequest {
    explicit HttpRequest(std::string address) : url(std::move(address)) {}
    std::string url;
    // Redirects are followed unless a caller decides them itself; followed ones stay on http(s).
    bool followRedirects = true;
    // The whole exchange; none by default, as the platform's default sessions have none.
    std::optional<std::chrono::milliseconds> timeout;
};

struct HttpResponse {
    // False for a URL whose scheme has no HTTP status (file:); statusCode is then 0.
    bool isHTTP = true;
    long statusCode = 0;
    // What the server announced; absent when it announced nothing.
    std::optional<std::int64_t> contentLength;
};

// (bytes received so far, bytes announced or -1 when unknown); called on the transferring thread.
using HttpProgress = std::function<void(std::int64_t received, std::int64_t expected)>;

// A small blocking HTTP client over libcurl: GET streamed into a file or discarded, and HEAD. Proxies come
// from the environment (http_proxy, https_proxy, no_proxy), except for loopback hosts, which no
// proxy can reach. A stop request aborts the transfer at once with CancellationError; a transport
// failure (no connection, a body shorter than announced, a time-out) is an HttpTransportError.
// Stateless; any thread.
class HttpClient {
public:
    HttpClient() = delete;

    static HttpResponse head(const HttpRequest& request, std::stop_token stop = {});
    // GET whose body is read and discarded: for callers that only want the status.
    static HttpResponse get(const HttpRequest& request, std::stop_token stop = {});
    // GET whose body, whatever the status, is kept in `body`; a body past `limit` bytes fails the
    // transfer (an HttpTransportError), for small API answers.
    static HttpResponse fetch(const HttpRequest& request, std::string& body, std::size_t limit, std::stop_token stop = {});
    // Writes the body, whatever the status, at the descriptor's current offset.
    static HttpResponse download(const HttpRequest& request, int descriptor, const HttpProgress& progress,
                                 std::stop_token stop = {});
};

}  // namespace tandrel::platform
