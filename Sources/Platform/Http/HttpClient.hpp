#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::platform {

struct HttpRequest {
    explicit HttpRequest(std::string address) : url(std::move(address)) {}
    std::string url;
    // Redirects are followed unless a caller decides them itself; followed ones stay on http(s).
    bool followRedirects = true;
    // The whole exchange; none by default, as the platform's default sessions have none.
    std::optional<std::chrono::milliseconds> timeout;
    // Sent in order as "name: value"; a later one of the same name does not replace an earlier one.
    std::vector<std::pair<std::string, std::string>> headers;
    // With a body, send() posts it; without, it asks with GET.
    std::optional<std::string> body;
    // The method as written ("PUT", "PATCH", "DELETE", ...) in place of that choice; a body, when
    // there is one, goes with it. A POST, PUT or PATCH without body says "Content-Length: 0".
    std::optional<std::string> method;
    // send() only: when set, every redirect is offered here (status, absolute target address)
    // instead of following `followRedirects`. True follows it (301, 302 and 303 turn a POST into a
    // GET without body, 307 and 308 repeat it); false ends the exchange with the redirect answer.
    std::function<bool(long statusCode, const std::string& location)> redirectDecision;
    // download() only: the most body bytes written. The first byte over refuses the answer with
    // an HttpTransportError, and nothing of the chunk that carries it is written.
    std::optional<std::int64_t> maxBodyBytes;
    // Fewer than `bytesPerSecond` arriving for `duration` on end fail the exchange with an
    // HttpTransportError: a host that stalls, without a time limit on the whole transfer.
    struct LowSpeedLimit {
        std::int64_t bytesPerSecond = 0;
        std::chrono::seconds duration{0};
    };
    std::optional<LowSpeedLimit> lowSpeedLimit;
    // Followed redirects may lead to https only (a redirect to http then fails the exchange).
    bool redirectsOnlyToHTTPS = false;
};

struct HttpResponse {
    // False for a URL whose scheme has no HTTP status (file:); statusCode is then 0.
    bool isHTTP = true;
    long statusCode = 0;
    // What the server announced; absent when it announced nothing.
    std::optional<std::int64_t> contentLength;
};

// The whole answer of send(): status, body, headers and the address it finally came from.
struct HttpExchange {
    HttpResponse response;
    std::string body;
    // The address of the answer: the request's own unless a followed redirect moved it.
    std::string effectiveURL;
    // Where a redirect answer points (absolute); none for any other answer.
    std::optional<std::string> redirectURL;
    // The header lines of the final answer, names as the server wrote them.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first value of a header, the name compared without regard to letter case.
    std::optional<std::string> header(std::string_view name) const;
};

// What a streamed request hands over while it runs, on the transferring thread.
struct HttpStreamReceiver {
    // The final answer's status and headers (body empty), once its header block is in and before
    // any of its body; a throw abandons the exchange and leaves stream() with that error.
    std::function<void(const HttpExchange& head)> onResponse;
    // Each piece of the body as libcurl delivers it (at most its buffer size; nothing is kept
    // here); false stops reading, which ends the exchange without error. May throw likewise.
    std::function<bool(std::string_view chunk)> onChunk;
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

    // Tests that stand in for remote services on this machine: every request then trusts only
    // the given certificate authority (PEM), and each "host:port:127.0.0.1:port" of `connectTo`
    // sends the connections for that host and port to the loopback port instead, the host name
    // (and so the certificate check) unchanged. None restores the system's trust and routes.
    struct TestRouting {
        std::string certificateAuthorityPEM;
        std::vector<std::string> connectTo;
    };
    static void routeForTesting(std::optional<TestRouting> routing);

    static HttpResponse head(const HttpRequest& request, std::stop_token stop = {});
    // GET whose body is read and discarded: for callers that only want the status.
    static HttpResponse get(const HttpRequest& request, std::stop_token stop = {});
    // Writes the body, whatever the status, at the descriptor's current offset.
    static HttpResponse download(const HttpRequest& request, int descriptor, const HttpProgress& progress,
                                 std::stop_token stop = {});
    // One request over http or https with its headers and body, the answer read into memory up to
    // `maxBodyBytes` (a longer body is a transport failure). No cookie engine and no stored
    // credentials take part; nothing is cached.
    static HttpExchange send(const HttpRequest& request, std::size_t maxBodyBytes = 16 * 1024 * 1024,
                             std::stop_token stop = {});
    // send()'s request, its body handed to `receiver` as it arrives instead of collected; redirects
    // are decided as in send() (a followed one's body is never handed over). More than
    // `maxBodyBytes` of body is a transport failure.
    static HttpResponse stream(const HttpRequest& request, const HttpStreamReceiver& receiver,
                               std::size_t maxBodyBytes = 16 * 1024 * 1024, std::stop_token stop = {});
};

}  // namespace tandrel::platform
