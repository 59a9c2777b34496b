#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// A 128-bit universally unique identifier. The library writes and compares it as hyphenated
// lower-case text (8-4-4-4-12 hexadecimal digits).
class UUID {
public:
    // The nil identifier (all zero bits).
    UUID() = default;
    // A fresh random (version 4) identifier.
    static UUID random();
    // Parses hyphenated text in either letter case; absent for anything else.
    static std::optional<UUID> fromText(std::string_view text);
    // The identifier only when `text` is exactly its lower-case hyphenated form.
    static std::optional<UUID> fromCanonicalLowercaseText(std::string_view text);

    std::string lowercaseText() const;
    std::string uppercaseText() const;

    auto operator<=>(const UUID&) const = default;

private:
    explicit UUID(const std::array<unsigned char, 16>& bytes) : bytes_(bytes) {}
    std::array<unsigned char, 16> bytes_{};
};

}  // namespace tandrel
