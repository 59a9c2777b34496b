#include "Platform/Http/HttpTransportError.hpp"

namespace tandrel::platform {

HttpTransportError::HttpTransportError(int curlCode, const std::string& url, const std::string& detail)
    : Error(kDomain, curlCode, "The request to " + url + " failed: " + detail) {}

}  // namespace tandrel::platform
