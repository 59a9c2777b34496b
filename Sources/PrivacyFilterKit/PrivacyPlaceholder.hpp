#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PrivacyFilterKit/PrivacyLabel.hpp"

namespace tandrel {

// The text that stands for one value in what goes to the cloud: "[[PRIVATE_PERSON_1_<nonce>]]",
// the label in capitals, a number counted per label within the session, and the session's nonce
// (16 lower-case hexadecimal digits), so that no text can name another session's values.
struct PrivacyPlaceholder {
    static constexpr std::size_t nonceLength = 16;

    PrivacyLabel label;
    int index;
    std::string nonce;

    std::string text() const;

    // The placeholder that `token` is exactly, or none.
    static std::optional<PrivacyPlaceholder> parse(std::string_view token);

    // A byte range of a text.
    struct Range {
        std::size_t start;
        std::size_t end;
    };
    // Every run of `text` shaped like a placeholder: "[[" and a label name in any letter case, up
    // to the closing "]]" when one follows on the same line within 64 bytes. Exact placeholders
    // are among them, and so is anything a model made of one.
    static std::vector<Range> shapedRanges(std::string_view text);
};

}  // namespace tandrel
