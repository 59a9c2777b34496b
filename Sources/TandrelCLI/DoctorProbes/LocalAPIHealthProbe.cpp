#include "TandrelCLI/LocalAPIHealthProbe.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tandrel {

namespace {

std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

LocalAPIHealth probeLocalAPIHealth(std::int64_t port, std::chrono::milliseconds timeout) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_NOTHING) == CURLE_OK;
    std::unique_ptr<CURL, EasyCleanup> handle(initialised ? curl_easy_init() : nullptr);
    if (!handle) {
        return {};
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/health";
    CURL* easy = handle.get();
    if (curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) != CURLE_OK) {
        return {};
    }
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discardBody);
    if (curl_easy_perform(easy) != CURLE_OK) {
        return {};
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return {true, status};
}

}  // namespace tandrel
