#pragma once

#include <optional>
#include <string_view>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// Why the library must not be used.
enum class DatabaseUnavailableReasonCode {
    newerAppRequired,
    invalidSchema,
    integrityCheckFailed,
    storageUnavailable,
    readFailed,
    writeFailed,
};

template <>
struct RawValueCases<DatabaseUnavailableReasonCode> {
    static constexpr RawValueTable<DatabaseUnavailableReasonCode, 6> table{{
        {DatabaseUnavailableReasonCode::newerAppRequired, "newer_app_required"},
        {DatabaseUnavailableReasonCode::invalidSchema, "invalid_schema"},
        {DatabaseUnavailableReasonCode::integrityCheckFailed, "integrity_check_failed"},
        {DatabaseUnavailableReasonCode::storageUnavailable, "storage_unavailable"},
        {DatabaseUnavailableReasonCode::readFailed, "read_failed"},
        {DatabaseUnavailableReasonCode::writeFailed, "write_failed"},
    }};
};

inline constexpr auto allDatabaseUnavailableReasonCodeCases = allCases<DatabaseUnavailableReasonCode>();

template <>
constexpr std::optional<DatabaseUnavailableReasonCode> fromRawValue<DatabaseUnavailableReasonCode>(std::string_view raw) {
    return caseWithRawValue<DatabaseUnavailableReasonCode>(raw);
}

}  // namespace tandrel
