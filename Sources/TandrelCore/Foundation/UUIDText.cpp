#include "TandrelCore/Foundation/UUIDText.hpp"

#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

std::string newUUIDText() { return UUID::random().uppercaseText(); }

std::optional<std::string> canonicalUUIDText(std::string_view text) {
    if (const std::optional<UUID> uuid = UUID::fromText(text)) {
        return uuid->uppercaseText();
    }
    return std::nullopt;
}

}  // namespace tandrel
