#include "CorvKit/CorvServerAddress.hpp"

#include <curl/curl.h>

#include <memory>

#include "CorvKit/CorvClient.hpp"

namespace tandrel {

namespace {

struct CorvAddressHandleRelease {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// The part of a parsed URL; none when it is absent.
std::optional<std::string> corvAddressPart(CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) {
        return std::nullopt;
    }
    std::string text(value);
    curl_free(value);
    return text;
}

std::string_view corvAddressTrimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<std::string> CorvServerAddress::normalize(std::string_view typed) {
    const std::string_view text = corvAddressTrimmed(typed);
    if (text.empty()) {
        return std::string(CorvClientConfiguration::defaultBaseURL);
    }
    const bool typedScheme = text.find("://") != std::string_view::npos;
    // An empty query or fragment counts as one, which the parsed parts cannot tell from none.
    if (text.find_first_of("?#") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string candidate = (typedScheme ? "" : "http://") + std::string(text);
    const std::unique_ptr<CURLU, CorvAddressHandleRelease> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, candidate.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string scheme = corvAddressPart(handle.get(), CURLUPART_SCHEME).value_or("");
    for (char& c : scheme) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const auto host = corvAddressPart(handle.get(), CURLUPART_HOST);
    if ((scheme != "http" && scheme != "https") || !host || host->empty() || corvAddressPart(handle.get(), CURLUPART_USER) ||
        corvAddressPart(handle.get(), CURLUPART_PASSWORD)) {
        return std::nullopt;
    }
    std::optional<std::string> port = corvAddressPart(handle.get(), CURLUPART_PORT);
    if (!port && !typedScheme) {
        port = "7001";
    }
    std::string path = corvAddressPart(handle.get(), CURLUPART_PATH).value_or("");
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return scheme + "://" + *host + (port ? ":" + *port : "") + path;
}

}  // namespace tandrel
