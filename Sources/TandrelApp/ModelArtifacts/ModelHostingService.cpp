#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"

#include <mutex>

namespace tandrel {
namespace {

std::mutex& settingLock() {
    static std::mutex lock;
    return lock;
}

std::string& setting() {
    static std::string address = "https://huggingface.co";
    return address;
}

}  // namespace

std::string ModelHostingService::baseAddress() {
    std::lock_guard guard(settingLock());
    return setting();
}

void ModelHostingService::setBaseAddress(std::string address) {
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    std::lock_guard guard(settingLock());
    setting() = std::move(address);
}

std::string ModelHostingService::host() { return hostOf(baseAddress()); }

std::string ModelHostingService::hostOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    std::string authority = url.substr(scheme + 3, url.find_first_of("/?#", scheme + 3) - (scheme + 3));
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority = authority.substr(at + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace tandrel
