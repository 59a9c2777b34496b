#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tandrel {

// The raw texts of an enumeration's cases, in declaration order.
template <typename Enum, std::size_t Count>
using RawValueTable = std::array<std::pair<Enum, std::string_view>, Count>;

// `value`'s raw text; every case is in the table.
template <typename Enum, std::size_t Count>
constexpr std::string_view rawValueIn(const RawValueTable<Enum, Count>& table, Enum value) {
    for (const auto& [candidate, raw] : table) {
        if (candidate == value) {
            return raw;
        }
    }
    return {};
}

// The case whose raw text is `raw`; none for any other text.
template <typename Enum, std::size_t Count>
constexpr std::optional<Enum> caseWithRawValueIn(const RawValueTable<Enum, Count>& table, std::string_view raw) {
    for (const auto& [candidate, text] : table) {
        if (text == raw) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
