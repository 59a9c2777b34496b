#include "TandrelCore/Foundation/UUID.hpp"

#include <uuid/uuid.h>

namespace tandrel {

namespace {

constexpr std::size_t kTextLength = 36;

}  // namespace

UUID UUID::random() {
    std::array<unsigned char, 16> bytes{};
    uuid_generate_random(bytes.data());
    return UUID(bytes);
}

std::optional<UUID> UUID::fromText(std::string_view text) {
    if (text.size() != kTextLength) {
        return std::nullopt;
    }
    const std::string terminated(text);
    std::array<unsigned char, 16> bytes{};
    if (uuid_parse(terminated.c_str(), bytes.data()) != 0) {
        return std::nullopt;
    }
    return UUID(bytes);
}

std::optional<UUID> UUID::fromCanonicalLowercaseText(std::string_view text) {
    std::optional<UUID> parsed = fromText(text);
    if (!parsed || parsed->lowercaseText() != text) {
        return std::nullopt;
    }
    return parsed;
}

std::string UUID::lowercaseText() const {
    char text[kTextLength + 1];
    uuid_unparse_lower(bytes_.data(), text);
    return std::string(text, kTextLength);
}

std::string UUID::uppercaseText() const {
    char text[kTextLength + 1];
    uuid_unparse_upper(bytes_.data(), text);
    return std::string(text, kTextLength);
}

}  // namespace tandrel
