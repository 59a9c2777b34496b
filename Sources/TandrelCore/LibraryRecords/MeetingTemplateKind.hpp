#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// The kind of a meeting template. The automatic kind is stored as "auto" (a keyword in C++).
enum class MeetingTemplateKind { automatic, builtin, custom };

template <>
struct RawValueCases<MeetingTemplateKind> {
    static constexpr RawValueTable<MeetingTemplateKind, 3> table{{
        {MeetingTemplateKind::automatic, "auto"},
        {MeetingTemplateKind::builtin, "builtin"},
        {MeetingTemplateKind::custom, "custom"},
    }};
};

// The case whose raw text is exactly `raw` (case-sensitive); absent for any other text.
template <>
constexpr std::optional<MeetingTemplateKind> fromRawValue<MeetingTemplateKind>(std::string_view raw) {
    return caseWithRawValue<MeetingTemplateKind>(raw);
}

}  // namespace tandrel
