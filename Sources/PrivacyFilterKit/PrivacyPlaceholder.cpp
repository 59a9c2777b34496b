#include "PrivacyFilterKit/PrivacyPlaceholder.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tandrel {

namespace {

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return result;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i])) {
            return false;
        }
    }
    return true;
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

constexpr std::size_t kMaxShapedLength = 64;

}  // namespace

std::string PrivacyPlaceholder::text() const {
    return "[[" + upper(rawValue(label)) + "_" + std::to_string(index) + "_" + nonce + "]]";
}

std::optional<PrivacyPlaceholder> PrivacyPlaceholder::parse(std::string_view token) {
    if (token.size() < 4 || token.substr(0, 2) != "[[" || token.substr(token.size() - 2) != "]]") {
        return std::nullopt;
    }
    const std::string_view inner = token.substr(2, token.size() - 4);
    for (const PrivacyLabel label : allPrivacyLabelCases) {
        const std::string name = upper(rawValue(label)) + "_";
        if (inner.substr(0, name.size()) != name) {
            continue;
        }
        const std::string_view rest = inner.substr(name.size());
        const std::size_t separator = rest.find('_');
        if (separator == std::string_view::npos || separator == 0 || rest[0] == '0') {
            return std::nullopt;
        }
        int index = 0;
        const auto digits = rest.substr(0, separator);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        const std::string_view nonce = rest.substr(separator + 1);
        if (error != std::errc() || end != digits.data() + digits.size() || index < 1 || nonce.size() != nonceLength ||
            !std::all_of(nonce.begin(), nonce.end(), isLowerHex)) {
            return std::nullopt;
        }
        return PrivacyPlaceholder{label, index, std::string(nonce)};
    }
    return std::nullopt;
}

std::vector<PrivacyPlaceholder::Range> PrivacyPlaceholder::shapedRanges(std::string_view text) {
    std::vector<Range> ranges;
    std::size_t position = 0;
    while ((position = text.find("[[", position)) != std::string_view::npos) {
        std::size_t cursor = position + 2;
        while (cursor < text.size() && (text[cursor] == ' ' || text[cursor] == '\t')) {
            ++cursor;
        }
        std::size_t labelEnd = 0;
        for (const PrivacyLabel label : allPrivacyLabelCases) {
            const std::string name = upper(rawValue(label));
            if (startsWithIgnoringCase(text.substr(cursor), name)) {
                labelEnd = cursor + name.size();
                break;
            }
        }
        if (labelEnd == 0) {
            position += 1;
            continue;
        }
        std::size_t end = labelEnd;
        const std::string_view window = text.substr(labelEnd, kMaxShapedLength);
        const std::size_t close = window.find("]]");
        const std::size_t lineBreak = window.find_first_of("\r\n[");
        if (close != std::string_view::npos && (lineBreak == std::string_view::npos || close < lineBreak)) {
            end = labelEnd + close + 2;
        }
        ranges.push_back({position, end});
        position = end;
    }
    return ranges;
}

}  // namespace tandrel
