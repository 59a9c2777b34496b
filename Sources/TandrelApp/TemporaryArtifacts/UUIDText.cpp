#include "TandrelApp/TemporaryArtifacts/UUIDText.hpp"

#include <uuid/uuid.h>

namespace tandrel {

namespace {

constexpr std::size_t kCanonicalLength = 36;

std::optional<std::string> reformatted(std::string_view text, void (*unparse)(const unsigned char*, char*)) {
    if (text.size() != kCanonicalLength) {
        return std::nullopt;
    }
    const std::string terminated(text);
    uuid_t value;
    if (uuid_parse(terminated.c_str(), value) != 0) {
        return std::nullopt;
    }
    char rendered[kCanonicalLength + 1];
    unparse(value, rendered);
    return std::string(rendered);
}

std::string random(void (*unparse)(const unsigned char*, char*)) {
    uuid_t value;
    uuid_generate_random(value);
    char rendered[kCanonicalLength + 1];
    unparse(value, rendered);
    return rendered;
}

}  // namespace

std::string UUIDText::randomUpperCase() { return random(uuid_unparse_upper); }
std::string UUIDText::randomLowerCase() { return random(uuid_unparse_lower); }
std::optional<std::string> UUIDText::upperCase(std::string_view text) { return reformatted(text, uuid_unparse_upper); }
std::optional<std::string> UUIDText::lowerCase(std::string_view text) { return reformatted(text, uuid_unparse_lower); }

}  // namespace tandrel
