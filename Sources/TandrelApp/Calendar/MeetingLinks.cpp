#include "TandrelApp/Calendar/MeetingLinks.hpp"

#include <algorithm>
#include <cctype>

namespace tandrel {

std::optional<WebAddress> WebAddress::parse(const std::string& text)
{
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
        return std::nullopt;
    }
    const std::size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) {
        return std::nullopt;
    }
    WebAddress address;
    address.text = text;
    address.scheme = text.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(address.scheme.front())) ||
        !std::all_of(address.scheme.begin(), address.scheme.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
        return std::nullopt;
    }
    std::transform(address.scheme.begin(), address.scheme.end(), address.scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t authorityStart = colon + 3;
    const std::size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    std::string authority = text.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        address.hasUserInfo = true;
        authority = authority.substr(at + 1);
    }
    if (const std::size_t portColon = authority.rfind(':'); portColon != std::string::npos && authority.find(']') == std::string::npos) {
        const std::string port = authority.substr(portColon + 1);
        authority = authority.substr(0, portColon);
        if (!port.empty()) {
            if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
                return std::nullopt;
            }
            address.port = std::stoi(port);
        }
    }
    address.host = authority;
    std::transform(address.host.begin(), address.host.end(), address.host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (authorityEnd != std::string::npos && text[authorityEnd] == '/') {
        const std::size_t pathEnd = text.find_first_of("?#", authorityEnd);
        address.path = text.substr(authorityEnd, pathEnd == std::string::npos ? std::string::npos : pathEnd - authorityEnd);
    }
    return address;
}

}  // namespace tandrel
