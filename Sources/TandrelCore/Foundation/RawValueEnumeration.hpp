#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tandrel {

// The raw texts of an enumeration's cases, in declaration order. An enumeration may have several
// (raw values, display names, trace tokens).
template <typename Enum, std::size_t Count>
using RawValueTable = std::array<std::pair<Enum, std::string_view>, Count>;

// `value`'s text in `table`; every case is in the table.
template <typename Enum, std::size_t Count>
constexpr std::string_view rawValueIn(const RawValueTable<Enum, Count>& table, Enum value) {
    for (const auto& [candidate, raw] : table) {
        if (candidate == value) {
            return raw;
        }
    }
    return {};
}

// The case whose text in `table` is exactly `raw` (case-sensitive); none for any other text.
template <typename Enum, std::size_t Count>
constexpr std::optional<Enum> caseWithRawValueIn(const RawValueTable<Enum, Count>& table, std::string_view raw) {
    for (const auto& [candidate, text] : table) {
        if (text == raw) {
            return candidate;
        }
    }
    return std::nullopt;
}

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
    return rawValueIn(RawValueCases<Enum>::table, value);
}

// The case whose raw value is exactly `raw` (case-sensitive); absent for any other text.
template <RawValueEnumeration Enum>
constexpr std::optional<Enum> caseWithRawValue(std::string_view raw) {
    return caseWithRawValueIn(RawValueCases<Enum>::table, raw);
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
