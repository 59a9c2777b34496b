#include "TandrelCLI/LocalAPIHealthProbe.hpp"

#include <string>

#include "Platform/Http/HttpClient.hpp"
#include "Platform/Http/HttpTransportError.hpp"

namespace tandrel {

LocalAPIHealth probeLocalAPIHealth(std::int64_t port, std::chrono::milliseconds timeout) {
    platform::HttpRequest request("http://127.0.0.1:" + std::to_string(port) + "/v1/health");
    request.followRedirects = false;
    request.timeout = timeout;
    try {
        return {true, platform::HttpClient::get(request).statusCode};
    } catch (const platform::HttpTransportError&) {
        return {};
    }
}

}  // namespace tandrel
