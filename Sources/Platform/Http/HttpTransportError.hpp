#pragma once

#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel::platform {

// A request that got no complete answer: the host was unreachable, the connection broke, the
// body ended before its announced length, or the time-out passed. The code is libcurl's.
class HttpTransportError : public Error {
public:
    static constexpr const char* kDomain = "Tandrel.Http";
    HttpTransportError(int curlCode, const std::string& url, const std::string& detail);

    // An address that is no well-formed URL, refused before any connection is made.
    static HttpTransportError malformedURL(const std::string& url);
    bool isMalformedURL() const;
};

}  // namespace tandrel::platform
