#include "TandrelApp/ScreenContext/ScreenContextText.hpp"

#include "TandrelCore/Foundation/ICUGraphemes.hpp"

namespace tandrel::ScreenContextText {

namespace {

std::string utf8Of(const icu::UnicodeString& text) {
    std::string bytes;
    text.toUTF8String(bytes);
    return bytes;
}

}  // namespace

std::int64_t characterCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    return static_cast<std::int64_t>(graphemeEnds(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))).size());
}

std::string firstCharacters(std::string_view text, std::int64_t count) {
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const auto ends = graphemeEnds(unicode);
    if (count <= 0) {
        return {};
    }
    if (static_cast<std::size_t>(count) >= ends.size()) {
        return std::string(text);
    }
    return utf8Of(icu::UnicodeString(unicode, 0, ends[static_cast<std::size_t>(count) - 1]));
}

std::string lastCharacters(std::string_view text, std::int64_t count) {
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    const auto ends = graphemeEnds(unicode);
    if (count <= 0) {
        return {};
    }
    if (static_cast<std::size_t>(count) >= ends.size()) {
        return std::string(text);
    }
    const std::int32_t start = ends[ends.size() - static_cast<std::size_t>(count) - 1];
    return utf8Of(icu::UnicodeString(unicode, start));
}

}  // namespace tandrel::ScreenContextText
