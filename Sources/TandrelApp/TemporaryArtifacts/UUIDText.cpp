#include "TandrelApp/TemporaryArtifacts/UUIDText.hpp"

#include "TandrelCore/UUID.hpp"

namespace tandrel {

std::string UUIDText::randomUpperCase() { return UUID::random().uppercaseText(); }
std::string UUIDText::randomLowerCase() { return UUID::random().lowercaseText(); }

std::optional<std::string> UUIDText::upperCase(std::string_view text) {
    const std::optional<UUID> uuid = UUID::fromText(text);
    return uuid ? std::optional<std::string>(uuid->uppercaseText()) : std::nullopt;
}

std::optional<std::string> UUIDText::lowerCase(std::string_view text) {
    const std::optional<UUID> uuid = UUID::fromText(text);
    return uuid ? std::optional<std::string>(uuid->lowercaseText()) : std::nullopt;
}

}  // namespace tandrel
