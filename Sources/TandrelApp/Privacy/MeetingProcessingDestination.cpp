#include "TandrelApp/Privacy/MeetingProcessingDestination.hpp"

#include "TandrelCore/Foundation/URL.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

std::optional<MeetingProcessingOrigin> MeetingProcessingOrigin::fromURL(const std::string& url) {
    const auto parsed = URL::fromString(url);
    if (!parsed) {
        return std::nullopt;
    }
    const auto scheme = parsed->scheme();
    const std::string lowered = scheme ? asciiLowercased(*scheme) : std::string();
    if (lowered != "http" && lowered != "https") {
        return std::nullopt;
    }
    const auto host = parsed->host();
    if (!host || host->empty()) {
        return std::nullopt;
    }
    return MeetingProcessingOrigin{lowered, asciiLowercased(*host), parsed->port().value_or(lowered == "https" ? 443 : 80)};
}

bool MeetingProcessingOrigin::isLoopbackHost() const { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

MeetingProcessingDestination MeetingProcessingDestination::classify(const std::optional<std::string>& url) {
    const auto origin = url ? MeetingProcessingOrigin::fromURL(*url) : std::nullopt;
    if (!origin) {
        return unknown();
    }
    return origin->isLoopbackHost() ? loopback(*origin) : remote(*origin);
}

std::optional<MeetingProcessingOrigin> MeetingProcessingDestination::origin() const {
    if (const auto* local = std::get_if<Loopback>(&value)) {
        return local->origin;
    }
    if (const auto* far = std::get_if<Remote>(&value)) {
        return far->origin;
    }
    return std::nullopt;
}

}  // namespace tandrel
