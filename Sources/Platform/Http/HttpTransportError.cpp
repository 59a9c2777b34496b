#include "Platform/Http/HttpTransportError.hpp"

#include <curl/curl.h>

namespace tandrel::platform {

HttpTransportError::HttpTransportError(int curlCode, const std::string& url, const std::string& detail)
    : Error(kDomain, curlCode, "The request to " + url + " failed: " + detail) {}

HttpTransportError HttpTransportError::malformedURL(const std::string& url) {
    return HttpTransportError(CURLE_URL_MALFORMAT, url, "the address is not a well-formed URL");
}

bool HttpTransportError::isMalformedURL() const { return code() == CURLE_URL_MALFORMAT; }

}  // namespace tandrel::platform
