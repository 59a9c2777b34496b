#include "TandrelCore/UUIDText.hpp"

#include <uuid/uuid.h>

namespace tandrel {

std::string newUUIDText() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

std::optional<std::string> canonicalUUIDText(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    const std::string terminated(text);
    uuid_t uuid;
    if (uuid_parse(terminated.c_str(), uuid) != 0) {
        return std::nullopt;
    }
    char canonical[37];
    uuid_unparse_upper(uuid, canonical);
    return std::string(canonical);
}

}  // namespace tandrel
