#include "PrivacyFilterKit/PrivacyValueOccurrences.hpp"

namespace tandrel {

namespace {

bool isWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool standsAlone(std::string_view text, std::string_view value, std::size_t at) {
    const std::size_t end = at + value.size();
    const bool startClear = !isWordByte(value.front()) || at == 0 || !isWordByte(text[at - 1]);
    const bool endClear = !isWordByte(value.back()) || end == text.size() || !isWordByte(text[end]);
    return startClear && endClear;
}

}  // namespace

std::vector<std::size_t> PrivacyValueOccurrences::find(std::string_view text, std::string_view value) {
    std::vector<std::size_t> found;
    if (value.empty()) {
        return found;
    }
    for (std::size_t at = text.find(value); at != std::string_view::npos; at = text.find(value, at + 1)) {
        if (standsAlone(text, value, at)) {
            found.push_back(at);
        }
    }
    return found;
}

bool PrivacyValueOccurrences::contains(std::string_view text, std::string_view value) {
    if (value.empty()) {
        return false;
    }
    for (std::size_t at = text.find(value); at != std::string_view::npos; at = text.find(value, at + 1)) {
        if (standsAlone(text, value, at)) {
            return true;
        }
    }
    return false;
}

}  // namespace tandrel
