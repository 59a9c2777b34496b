#include "PrivacyFilterKit/PrivacyValueOccurrences.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tandrel {

namespace {

// A letter, digit or combining mark: what continues a word.
bool isWordCodePoint(UChar32 c) { return c >= 0 && (u_isalnum(c) || u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK); }

UChar32 firstCodePoint(std::string_view text) {
    int32_t offset = 0;
    UChar32 c = -1;
    U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
    return c;
}

UChar32 lastCodePoint(std::string_view text) {
    auto offset = static_cast<int32_t>(text.size());
    UChar32 c = -1;
    U8_PREV(text.data(), 0, offset, c);
    return c;
}

bool standsAlone(std::string_view text, std::string_view value, std::size_t at) {
    const std::size_t end = at + value.size();
    const bool startClear = !isWordCodePoint(firstCodePoint(value)) || at == 0 ||
                            !isWordCodePoint(lastCodePoint(text.substr(0, at)));
    const bool endClear = !isWordCodePoint(lastCodePoint(value)) || end == text.size() ||
                          !isWordCodePoint(firstCodePoint(text.substr(end)));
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
