#include "Platform/Http/HttpClient.hpp"

#include <curl/curl.h>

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
    const HttpProgress* progress = nullptr;
    std::exception_ptr failure;
    std::string* body = nullptr;
    std::size_t bodyLimit = 0;
    std::string bodyURL;
};

size_t writeBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    if (transfer.body != nullptr) {
        if (transfer.body->size() + length > transfer.bodyLimit) {
            transfer.failure = std::make_exception_ptr(HttpTransportError(CURLE_FILESIZE_EXCEEDED, transfer.bodyURL,
                "the answer is larger than " + std::to_string(transfer.bodyLimit) + " bytes"));
            return 0;
        }
        transfer.body->append(data, length);
        return length;
    }
    if (transfer.descriptor < 0) {
        return length;
    }
    try {
        Files::writeEverything(transfer.descriptor, std::string_view(data, length));
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
    return length;
}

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
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
    if (request.timeout) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    }
    if (headOnly) {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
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
    if (outcome != CURLE_OK) {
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

HttpResponse HttpClient::fetch(const HttpRequest& request, std::string& body, std::size_t limit, std::stop_token stop) {
    body.clear();
    Transfer transfer;
    transfer.body = &body;
    transfer.bodyLimit = limit;
    transfer.bodyURL = request.url;
    return perform(request, false, transfer, std::move(stop));
}

HttpResponse HttpClient::download(const HttpRequest& request, int descriptor, const HttpProgress& progress,
                                  std::stop_token stop) {
    Transfer transfer;
    transfer.descriptor = descriptor;
    transfer.progress = &progress;
    return perform(request, false, transfer, std::move(stop));
}

}  // namespace tandrel::platform
