#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tandrel {

// The case of `Enum` whose raw text is exactly `raw`; specialised per enumeration.
template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

// The cases of an enumeration stored as text, with their raw values in declaration order.
// Specialise with `static constexpr std::array<std::pair<Enum, std::string_view>, N> table`.
template <typename Enum>
struct RawValueCases;

template <typename Enum>
concept RawValueEnumeration = requires { RawValueCases<Enum>::table; };

template <RawValueEnumeration Enum>
constexpr std::string_view rawValue(Enum value) {
    for (const auto& [candidate, raw] : RawValueCases<Enum>::table) {
        if (candidate == value) {
            return raw;
        }
    }
    return {};
}

// The case whose raw value is exactly `raw` (case-sensitive); absent for any other text.
template <RawValueEnumeration Enum>
constexpr std::optional<Enum> caseWithRawValue(std::string_view raw) {
    for (const auto& [candidate, text] : RawValueCases<Enum>::table) {
        if (text == raw) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Every case, in declaration order.
template <RawValueEnumeration Enum>
constexpr auto allCases() {
    constexpr auto& table = RawValueCases<Enum>::table;
    std::array<Enum, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        cases[i] = table[i].first;
    }
    return cases;
}

}  // namespace tandrel
