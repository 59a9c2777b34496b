#include "Platform/System/ProcessEnvironment.hpp"

#include <cstdlib>

namespace tandrel::platform {

std::optional<std::string> environmentValue(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace tandrel::platform
