#include "TandrelCore/Database/DictationStoreReadinessError.hpp"

namespace tandrel {

DictationStoreReadinessError::DictationStoreReadinessError(Case errorCase, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase) {}

DictationStoreReadinessError DictationStoreReadinessError::unsupportedSchema(std::int32_t found, std::int32_t supported) {
    // Newer is the usual case (a newer build wrote the file); an equal or older version only fails
    // when the migrated file still does not read as the current schema.
    const std::string comparison = found > supported ? " is newer than this app supports (" : " is not the version this app supports (";
    DictationStoreReadinessError error(Case::unsupportedSchema, "The database schema version " + std::to_string(found) +
                                                                     comparison + std::to_string(supported) + ").");
    error.foundVersion_ = found;
    error.supportedVersion_ = supported;
    return error;
}
DictationStoreReadinessError DictationStoreReadinessError::missingTable(const std::string& name) {
    return {Case::missingTable, "The database is missing required table " + name + "."};
}
DictationStoreReadinessError DictationStoreReadinessError::missingColumn(const std::string& table, const std::string& column) {
    return {Case::missingColumn, "The database is missing required column " + table + "." + column + "."};
}
DictationStoreReadinessError DictationStoreReadinessError::invalidTable(const std::string& name) {
    return {Case::invalidTable, "The database table " + name + " does not match the required contract."};
}
DictationStoreReadinessError DictationStoreReadinessError::quickCheckFailed(std::int64_t issueCount) {
    return {Case::quickCheckFailed, "SQLite quick check reported " + std::to_string(issueCount) + " issue(s)."};
}
DictationStoreReadinessError DictationStoreReadinessError::foreignKeyCheckFailed(std::int64_t issueCount) {
    return {Case::foreignKeyCheckFailed, "SQLite foreign-key check reported " + std::to_string(issueCount) + " issue(s)."};
}

}  // namespace tandrel
