#include "TandrelCore/Foundation/UnicodeText.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace tandrel {

namespace {

const uint8_t* asBytes(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace

std::string trimmedBy(std::string_view text, const std::function<bool(char32_t)>& strip) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 codePoint;
        U8_NEXT(asBytes(text), next, length, codePoint);
        if (codePoint < 0 || !strip(static_cast<char32_t>(codePoint))) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 codePoint;
        U8_PREV(asBytes(text), start, previous, codePoint);
        if (codePoint < 0 || !strip(static_cast<char32_t>(codePoint))) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string trimmedWhitespace(std::string_view text) {
    return trimmedBy(text, [](char32_t codePoint) { return u_isUWhiteSpace(static_cast<UChar32>(codePoint)) != 0; });
}

std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

bool isValidUTF8(std::string_view bytes) {
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 codePoint;
        U8_NEXT(asBytes(bytes), offset, length, codePoint);
        if (codePoint < 0) {
            return false;
        }
    }
    return true;
}

std::string decodedUTF8ReplacingInvalid(std::string_view bytes) {
    if (isValidUTF8(bytes)) {
        return std::string(bytes);
    }
    // Each ill-formed sequence becomes one U+FFFD, so UTF-16 needs at most one unit per byte.
    std::vector<UChar> utf16(bytes.size() + 1);
    int32_t utf16Length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16Length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    std::string text(static_cast<std::size_t>(utf16Length) * 3, '\0');
    int32_t textLength = 0;
    u_strToUTF8(text.data(), static_cast<int32_t>(text.size()), &textLength, utf16.data(), utf16Length, &status);
    text.resize(U_SUCCESS(status) ? static_cast<std::size_t>(textLength) : 0);
    return text;
}

}  // namespace tandrel
