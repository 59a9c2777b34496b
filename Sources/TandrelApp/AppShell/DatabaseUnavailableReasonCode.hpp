#pragma once

#include <array>
#include <optional>
#include <string_view>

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

inline constexpr std::array<DatabaseUnavailableReasonCode, 6> allDatabaseUnavailableReasonCodeCases = {
    DatabaseUnavailableReasonCode::newerAppRequired,   DatabaseUnavailableReasonCode::invalidSchema,
    DatabaseUnavailableReasonCode::integrityCheckFailed, DatabaseUnavailableReasonCode::storageUnavailable,
    DatabaseUnavailableReasonCode::readFailed,         DatabaseUnavailableReasonCode::writeFailed};

constexpr std::string_view rawValue(DatabaseUnavailableReasonCode code)
{
    switch (code) {
        case DatabaseUnavailableReasonCode::newerAppRequired: return "newer_app_required";
        case DatabaseUnavailableReasonCode::invalidSchema: return "invalid_schema";
        case DatabaseUnavailableReasonCode::integrityCheckFailed: return "integrity_check_failed";
        case DatabaseUnavailableReasonCode::storageUnavailable: return "storage_unavailable";
        case DatabaseUnavailableReasonCode::readFailed: return "read_failed";
        case DatabaseUnavailableReasonCode::writeFailed: return "write_failed";
    }
    return "";
}

template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view raw);

template <>
constexpr std::optional<DatabaseUnavailableReasonCode> fromRawValue<DatabaseUnavailableReasonCode>(std::string_view raw)
{
    for (auto code : allDatabaseUnavailableReasonCodeCases) {
        if (rawValue(code) == raw) {
            return code;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
