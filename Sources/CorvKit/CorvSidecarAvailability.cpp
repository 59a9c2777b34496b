#include "CorvKit/CorvSidecarAvailability.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace tandrel {

std::optional<std::string> CorvSidecarAvailability::baseURL() const {
    if (const auto* available = std::get_if<Available>(&value_)) {
        return available->baseURL;
    }
    return std::nullopt;
}

namespace {

std::string_view trimBlanksAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isLoopbackHost(std::string_view host) {
    std::string text(host);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        std::array<unsigned char, 16> address{};
        if (::inet_pton(AF_INET6, text.substr(1, text.size() - 2).c_str(), address.data()) != 1) {
            return false;
        }
        static constexpr std::array<unsigned char, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return address == loopback;
    }
    std::array<unsigned char, 4> address{};
    return ::inet_pton(AF_INET, text.c_str(), address.data()) == 1 && address[0] == 127;
}

}  // namespace

std::optional<std::string> CorvBootHandshake::listeningAddress(std::string_view line) {
    constexpr std::string_view prefix = "LISTENING ";
    const std::string_view trimmed = trimBlanksAndTabs(line);
    if (!trimmed.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view address = trimBlanksAndTabs(trimmed.substr(prefix.size()));
    if (address.empty()) {
        return std::nullopt;
    }
    return std::string(address);
}

std::optional<std::string> CorvBootHandshake::baseURL(std::string_view boundAddress) {
    const auto colon = boundAddress.rfind(':');
    if (colon == std::string_view::npos || !isLoopbackHost(boundAddress.substr(0, colon))) {
        return std::nullopt;
    }
    const std::string_view portText = boundAddress.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return "http://" + std::string(boundAddress);
}

std::chrono::seconds CorvSidecarRestartBackoff::delay(int attempt) {
    static constexpr std::array<int, 5> delays{1, 2, 5, 15, 30};
    if (attempt <= 0) {
        return std::chrono::seconds(delays[0]);
    }
    return std::chrono::seconds(delays[std::min<std::size_t>(static_cast<std::size_t>(attempt), delays.size() - 1)]);
}

int CorvSidecarRestartBackoff::nextAttempt(std::chrono::duration<double> uptime, int previousAttempt) {
    return uptime >= healthyUptimeReset ? 0 : previousAttempt + 1;
}

}  // namespace tandrel
