#include "Platform/Http/HttpClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

#include "Concurrency/CancellationError.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Http/HttpTransportError.hpp"

namespace tandrel::platform {
namespace {

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::mutex& routingMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<HttpClient::TestRouting>& testRouting() {
    static std::optional<HttpClient::TestRouting> routing;
    return routing;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The environment's no_proxy list with the loopback names added.
std::string noProxyList() {
    std::string list = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            list += ",";
            list += value;
            break;
        }
    }
    return list;
}

struct Transfer {
    int descriptor = -1;
    // download(): the most body bytes the descriptor receives.
    std::optional<std::int64_t> descriptorLimit;
    const HttpProgress* progress = nullptr;
    std::exception_ptr failure;
    // send(): the body and headers land here instead of a descriptor.
    HttpExchange* exchange = nullptr;
    std::size_t maxBodyBytes = 0;
    bool bodyTooLong = false;
    // stream(): the body goes to the receiver once the final answer's head was handed over.
    const HttpStreamReceiver* receiver = nullptr;
    const HttpRequest* request = nullptr;
    CURL* handle = nullptr;
    std::size_t bodyBytes = 0;
    bool headDelivered = false;
    bool receiverStopped = false;
    // A redirect answer stream() follows: its body is dropped and the next hop goes here.
    std::optional<std::string> followHop;
};

HttpResponse responseOf(CURL* handle, long status) {
    HttpResponse response;
    response.statusCode = status;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) {
        response.contentLength = static_cast<std::int64_t>(length);
    }
    return response;
}

// libcurl resolves a redirect's target only once the answer is done; stream() decides at its
// header block, so it resolves the Location header against the answer's address itself.
std::optional<std::string> redirectTarget(Transfer& transfer) {
    const std::optional<std::string> location = transfer.exchange->header("Location");
    if (!location || location->empty()) {
        return std::nullopt;
    }
    const char* effective = nullptr;
    curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &effective);
    CURLU* address = curl_url();
    if (address == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> target;
    char* text = nullptr;
    if (curl_url_set(address, CURLUPART_URL, effective != nullptr ? effective : transfer.request->url.c_str(), 0) == CURLUE_OK &&
        curl_url_set(address, CURLUPART_URL, location->c_str(), 0) == CURLUE_OK &&
        curl_url_get(address, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        target = text;
        curl_free(text);
    }
    curl_url_cleanup(address);
    return target;
}

// stream(): the header block of an answer ended. Interim (1xx) answers and followed redirects
// are passed over; any other answer's head goes to the receiver. False abandons the exchange.
bool headerBlockEnded(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || transfer.headDelivered) {
        return true;
    }
    try {
        const std::optional<std::string> redirect = status >= 300 && status <= 399 ? redirectTarget(transfer) : std::nullopt;
        if (redirect) {
            const HttpRequest& request = *transfer.request;
            const bool follow = request.redirectDecision ? request.redirectDecision(status, *redirect) : request.followRedirects;
            if (follow) {
                transfer.followHop = redirect;
                return true;
            }
            transfer.exchange->redirectURL = redirect;
        }
        transfer.exchange->response = responseOf(transfer.handle, status);
        const char* effective = nullptr;
        curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &effective);
        transfer.exchange->effectiveURL = effective != nullptr ? effective : transfer.request->url;
        transfer.headDelivered = true;
        transfer.receiver->onResponse(*transfer.exchange);
    } catch (...) {
        transfer.failure = std::current_exception();
        return false;
    }
    return true;
}

size_t writeBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    if (transfer.receiver != nullptr) {
        if (!transfer.headDelivered) {
            return length;
        }
        transfer.bodyBytes += length;
        if (transfer.bodyBytes > transfer.maxBodyBytes) {
            transfer.bodyTooLong = true;
            return 0;
        }
        try {
            if (!transfer.receiver->onChunk(std::string_view(data, length))) {
                transfer.receiverStopped = true;
                return 0;
            }
        } catch (...) {
            transfer.failure = std::current_exception();
            return 0;
        }
        return length;
    }
    if (transfer.exchange != nullptr) {
        if (transfer.exchange->body.size() + length > transfer.maxBodyBytes) {
            transfer.bodyTooLong = true;
            return 0;
        }
        transfer.exchange->body.append(data, length);
        return length;
    }
    if (transfer.descriptor < 0) {
        return length;
    }
    transfer.bodyBytes += length;
    if (transfer.descriptorLimit && transfer.bodyBytes > static_cast<std::uint64_t>(*transfer.descriptorLimit)) {
        transfer.bodyTooLong = true;
        return 0;
    }
    try {
        Files::writeEverything(transfer.descriptor, std::string_view(data, length));
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
    return length;
}

// Keeps the header lines of the latest response only: a new status line starts over.
size_t collectHeader(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.rfind("HTTP/", 0) == 0) {
        transfer.exchange->headers.clear();
        return length;
    }
    if (line.empty()) {
        return transfer.receiver == nullptr || headerBlockEnded(transfer) ? length : 0;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return length;
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    transfer.exchange->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return length;
}

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

int reportProgress(void* context, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.progress != nullptr && *transfer.progress && received > 0) {
        try {
            (*transfer.progress)(received, expected > 0 ? expected : -1);
        } catch (...) {
            transfer.failure = std::current_exception();
            return 1;
        }
    }
    return 0;
}

// The next hop of a followed redirect: a 303, and a 301 or 302 after a POST, ask again with GET.
void followAsRedirected(HttpRequest& hop, long status) {
    const bool posted = hop.body && (!hop.method || *hop.method == "POST");
    if (status == 303 || ((status == 301 || status == 302) && posted)) {
        hop.body.reset();
        hop.method.reset();
    }
}

HttpResponse perform(const HttpRequest& request, bool headOnly, Transfer& transfer, std::stop_token stop) {
    initialiseOnce();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        throw HttpTransportError(CURLE_OUT_OF_MEMORY, request.url, "could not start a transfer");
    }
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string noProxy = noProxyList();
    CURL* handle = easy.get();
    transfer.handle = handle;
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, transfer.exchange != nullptr ? "http,https" : "http,https,file");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, request.redirectsOnlyToHTTPS ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
    if (request.timeout) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    }
    if (request.lowSpeedLimit) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.lowSpeedLimit->bytesPerSecond));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.lowSpeedLimit->duration.count()));
    }
    if (headOnly) {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    }
    std::vector<std::pair<std::string, std::string>> headers = request.headers;
    if (request.method && !request.body && (*request.method == "POST" || *request.method == "PUT" || *request.method == "PATCH")) {
        // A method that carries content says that it carries none.
        headers.emplace_back("Content-Length", "0");
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;
    for (const auto& [name, value] : headers) {
        const std::string line = name + ": " + value;
        curl_slist* extended = curl_slist_append(headerList.get(), line.c_str());
        if (extended == nullptr) {
            throw HttpTransportError(CURLE_OUT_OF_MEMORY, request.url, "could not build the request headers");
        }
        static_cast<void>(headerList.release());
        headerList.reset(extended);
    }
    if (headerList) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
    }
    std::optional<HttpClient::TestRouting> routing;
    {
        std::lock_guard lock(routingMutex());
        routing = testRouting();
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> connectTo;
    if (routing) {
        curl_blob authority{routing->certificateAuthorityPEM.data(), routing->certificateAuthorityPEM.size(), CURL_BLOB_COPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &authority);
        for (const std::string& entry : routing->connectTo) {
            curl_slist* extended = curl_slist_append(connectTo.get(), entry.c_str());
            if (extended == nullptr) {
                throw HttpTransportError(CURLE_OUT_OF_MEMORY, request.url, "could not build the test routes");
            }
            static_cast<void>(connectTo.release());
            connectTo.reset(extended);
        }
        if (connectTo) {
            curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
        }
    }
    if (request.body) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    if (request.method) {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method->c_str());
    }
    if (transfer.exchange != nullptr) {
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    if (stop.stop_requested()) {
        throw CancellationError();
    }
    curl_multi_add_handle(multi.get(), handle);
    CURLM* multiHandle = multi.get();
    CURLcode outcome = CURLE_OK;
    bool cancelled = false;
    {
        // A stop request wakes the poll below at once instead of at its next time-out.
        std::stop_callback wake(stop, [multiHandle] { curl_multi_wakeup(multiHandle); });
        int running = 1;
        while (running > 0) {
            // Checked before each step as well, so that a stop requested before the first one
            // sends nothing.
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
            if (curl_multi_perform(multiHandle, &running) != CURLM_OK) {
                outcome = CURLE_FAILED_INIT;
                break;
            }
            if (transfer.failure) {
                break;
            }
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
            if (running > 0) {
                curl_multi_poll(multiHandle, nullptr, 0, 1000, nullptr);
            }
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multiHandle, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                outcome = message->data.result;
            }
        }
    }
    curl_multi_remove_handle(multiHandle, handle);
    if (cancelled) {
        throw CancellationError();
    }
    if (transfer.failure) {
        std::rethrow_exception(transfer.failure);
    }
    if (transfer.bodyTooLong) {
        throw HttpTransportError(CURLE_FILESIZE_EXCEEDED, request.url, "the answer is longer than allowed");
    }
    if (outcome != CURLE_OK && !(transfer.receiverStopped && outcome == CURLE_WRITE_ERROR)) {
        throw HttpTransportError(outcome, request.url, *errorText != '\0' ? errorText : curl_easy_strerror(outcome));
    }
    HttpResponse response;
    const char* scheme = nullptr;
    curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
    const std::string_view schemeText = scheme != nullptr ? scheme : "";
    response.isHTTP = schemeText == "HTTP" || schemeText == "HTTPS" || schemeText == "http" || schemeText == "https";
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = response.isHTTP ? status : 0;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) {
        response.contentLength = static_cast<std::int64_t>(length);
    }
    if (transfer.exchange != nullptr) {
        const char* effective = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
        transfer.exchange->effectiveURL = effective != nullptr ? effective : request.url;
        const char* redirect = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect);
        if (redirect != nullptr && status >= 300 && status <= 399) {
            transfer.exchange->redirectURL = redirect;
        }
    }
    return response;
}

}  // namespace

HttpResponse HttpClient::head(const HttpRequest& request, std::stop_token stop) {
    Transfer transfer;
    return perform(request, true, transfer, std::move(stop));
}

HttpResponse HttpClient::get(const HttpRequest& request, std::stop_token stop) {
    Transfer transfer;
    return perform(request, false, transfer, std::move(stop));
}

HttpResponse HttpClient::download(const HttpRequest& request, int descriptor, const HttpProgress& progress,
                                  std::stop_token stop) {
    Transfer transfer;
    transfer.descriptor = descriptor;
    transfer.descriptorLimit = request.maxBodyBytes;
    transfer.progress = &progress;
    return perform(request, false, transfer, std::move(stop));
}

}  // namespace tandrel::platform

namespace tandrel::platform {

std::optional<std::string> HttpExchange::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char left, char right) {
                return std::tolower(static_cast<unsigned char>(left)) == std::tolower(static_cast<unsigned char>(right));
            })) {
            return value;
        }
    }
    return std::nullopt;
}

void HttpClient::routeForTesting(std::optional<TestRouting> routing) {
    std::lock_guard lock(routingMutex());
    testRouting() = std::move(routing);
}

namespace {

HttpExchange sendOnce(const HttpRequest& request, std::size_t maxBodyBytes, const std::stop_token& stop) {
    HttpExchange exchange;
    Transfer transfer;
    transfer.exchange = &exchange;
    transfer.maxBodyBytes = maxBodyBytes;
    exchange.response = perform(request, false, transfer, stop);
    return exchange;
}

}  // namespace

HttpExchange HttpClient::send(const HttpRequest& request, std::size_t maxBodyBytes, std::stop_token stop) {
    if (!request.redirectDecision) {
        return sendOnce(request, maxBodyBytes, stop);
    }
    // Our own decisions: libcurl reports each redirect and follows none.
    constexpr int maximumRedirects = 20;
    HttpRequest hop = request;
    hop.followRedirects = false;
    for (int redirects = 0;; ++redirects) {
        HttpExchange exchange = sendOnce(hop, maxBodyBytes, stop);
        if (!exchange.redirectURL || !request.redirectDecision(exchange.response.statusCode, *exchange.redirectURL)) {
            return exchange;
        }
        if (redirects == maximumRedirects) {
            throw HttpTransportError(CURLE_TOO_MANY_REDIRECTS, request.url, "too many redirects");
        }
        followAsRedirected(hop, exchange.response.statusCode);
        hop.url = *exchange.redirectURL;
    }
}

HttpResponse HttpClient::stream(const HttpRequest& request, const HttpStreamReceiver& receiver, std::size_t maxBodyBytes,
                                std::stop_token stop) {
    // Redirects are decided as each answer's head arrives, so the hops are ours, as in send().
    constexpr int maximumRedirects = 20;
    HttpRequest hop = request;
    hop.followRedirects = false;
    for (int redirects = 0;; ++redirects) {
        HttpExchange exchange;
        Transfer transfer;
        transfer.exchange = &exchange;
        transfer.maxBodyBytes = maxBodyBytes;
        transfer.receiver = &receiver;
        transfer.request = &request;
        const HttpResponse response = perform(hop, false, transfer, stop);
        if (!transfer.followHop) {
            if (!transfer.headDelivered) {
                // The answer ended without a header block of its own (no status line came).
                exchange.response = response;
                exchange.effectiveURL = hop.url;
                receiver.onResponse(exchange);
            }
            return response;
        }
        if (redirects == maximumRedirects) {
            throw HttpTransportError(CURLE_TOO_MANY_REDIRECTS, request.url, "too many redirects");
        }
        followAsRedirected(hop, response.statusCode);
        hop.url = *transfer.followHop;
    }
}

}  // namespace tandrel::platform
