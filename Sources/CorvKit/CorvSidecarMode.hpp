#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tandrel {

// Our own server as a child, or a server at an address the user named.
struct CorvSidecarMode {
    struct OwnSidecar {
        bool operator==(const OwnSidecar&) const = default;
    };
    struct Attach {
        std::string url;
        bool operator==(const Attach&) const = default;
    };
    std::variant<OwnSidecar, Attach> value;
    bool operator==(const CorvSidecarMode&) const = default;
};

namespace CorvSidecarModePolicy {

// A blank setting runs our own server; otherwise the normalised address is attached to, and an
// address that cannot be normalised gives no mode.
std::optional<CorvSidecarMode> mode(std::string_view corvServerAddress);

}  // namespace CorvSidecarModePolicy

}  // namespace tandrel
