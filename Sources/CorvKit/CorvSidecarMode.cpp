#include "CorvKit/CorvSidecarMode.hpp"

#include "CorvKit/CorvServerAddress.hpp"

namespace tandrel {

std::optional<CorvSidecarMode> CorvSidecarModePolicy::mode(std::string_view corvServerAddress) {
    if (corvServerAddress.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos) {
        return CorvSidecarMode{CorvSidecarMode::OwnSidecar{}};
    }
    if (auto url = CorvServerAddress::normalize(corvServerAddress)) {
        return CorvSidecarMode{CorvSidecarMode::Attach{std::move(*url)}};
    }
    return std::nullopt;
}

}  // namespace tandrel
