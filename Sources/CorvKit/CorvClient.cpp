#include "CorvKit/CorvClient.hpp"

#include <chrono>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "CorvKit/CorvRequestTransport.hpp"
#include "Platform/Http/HttpTransportError.hpp"
#include "TandrelCore/Foundation/URL.hpp"

namespace tandrel {

namespace {

// Far more than any answer of the interface; a longer one is a transport failure.
constexpr std::size_t kCorvMaxAnswerBytes = 64 * 1024 * 1024;

bool isUnreservedByte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
           byte == '.' || byte == '_' || byte == '~';
}

std::string percentEncode(std::string_view text, std::string_view alsoAllowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (isUnreservedByte(byte) || alsoAllowed.find(character) != std::string_view::npos) {
            encoded += character;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

// A query name or value: "&", "=", "+" and "#" are escaped too, so a value cannot add items.
std::string escapeQueryText(std::string_view text) { return percentEncode(text, "!$'()*,;:@/?"); }

}  // namespace

std::string corvEscapePathSegment(std::string_view segment) { return percentEncode(segment, "!$&'()*+,:=@"); }

std::string CorvClient::url(std::string_view path, const CorvQueryItems& query) const {
    const std::string& base = configuration_.baseURL;
    const std::optional<URL> parsed = URL::fromString(base);
    const std::optional<std::string> scheme = parsed ? parsed->scheme() : std::nullopt;
    if (!scheme || (*scheme != "http" && *scheme != "https") || !parsed->host() || parsed->host()->empty()) {
        throw platform::HttpTransportError::malformedURL(base);
    }
    // scheme "://" authority, then path, "?" query and "#" fragment.
    const std::size_t authorityStart = base.find("//") + 2;
    const std::size_t pathStart = std::min(base.find_first_of("/?#", authorityStart), base.size());
    const std::size_t queryStart = std::min(base.find_first_of("?#", pathStart), base.size());
    const std::size_t fragmentStart = std::min(base.find('#', queryStart), base.size());
    std::string basePath = base.substr(pathStart, queryStart - pathStart);
    while (!basePath.empty() && basePath.back() == '/') {
        basePath.pop_back();
    }
    std::string composed = base.substr(0, pathStart) + basePath + "/v1" + std::string(path);
    if (!query.empty()) {
        composed += '?';
        for (std::size_t index = 0; index < query.size(); ++index) {
            if (index > 0) {
                composed += '&';
            }
            composed += escapeQueryText(query[index].first) + "=" + escapeQueryText(query[index].second);
        }
    } else {
        composed += base.substr(queryStart, fragmentStart - queryStart);
    }
    composed += base.substr(fragmentStart);
    if (!URL::fromString(composed)) {
        throw platform::HttpTransportError::malformedURL(composed);
    }
    return composed;
}

namespace corv_transport {

Task<CorvHTTPAnswer> exchange(CorvClientConfiguration configuration, std::string method, std::string path, CorvQueryItems query,
                              std::optional<std::string> body) {
    platform::HttpRequest request(CorvClient(configuration).url(path, query));
    request.method = std::move(method);
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(configuration.requestTimeout);
    // The server never redirects; following one would carry a body (a recovery phrase among them)
    // to wherever it points.
    request.followRedirects = false;
    request.headers.emplace_back("Accept", "application/json");
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        request.body = std::move(body);
    }
    co_await BackgroundPool::shared().schedule();
    platform::HttpExchange answer = platform::HttpClient::send(request, kCorvMaxAnswerBytes, currentStopToken());
    if (!answer.response.isHTTP) {
        throw CorvClientError::nonHTTPResponse();
    }
    const long status = answer.response.statusCode;
    if (status < 200 || status > 299) {
        throwCorvFailedAnswer(static_cast<int>(status), answer.body);
    }
    co_return CorvHTTPAnswer{std::move(answer.body), answer.response};
}

Task<void> requestIgnoringAnswer(CorvClientConfiguration configuration, std::string method, std::string path) {
    co_await exchange(std::move(configuration), std::move(method), std::move(path), {}, std::nullopt);
}

}  // namespace corv_transport

Task<CorvHTTPAnswer> CorvClient::request(std::string method, std::string path, CorvQueryItems query, std::optional<std::string> body) const {
    return corv_transport::exchange(configuration_, std::move(method), std::move(path), std::move(query), std::move(body));
}

CorvSubscription CorvClient::openSubscription(const std::string& path, const nlohmann::json& body) const {
    platform::HttpRequest request(url(path));
    request.method = "POST";
    request.body = corvJSONText(body);
    request.followRedirects = false;
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    request.headers.emplace_back("Accept", "text/event-stream");
    // A subscription lasts: a day as a whole, an hour without a byte.
    request.timeout = std::chrono::hours(24);
    request.lowSpeedLimit = platform::HttpRequest::LowSpeedLimit{1, std::chrono::hours(1)};
    return CorvSubscription::open(std::move(request), configuration_.subscriptionLimits);
}

}  // namespace tandrel
