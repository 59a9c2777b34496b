#pragma once

#include <cstdint>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why a library was refused by the readiness checks.
class DictationStoreReadinessError : public Error {
public:
    enum class Case { unsupportedSchema, missingTable, missingColumn, invalidTable, quickCheckFailed, foreignKeyCheckFailed };
    static constexpr const char* kDomain = "TandrelCore.DictationStoreReadinessError";

    static DictationStoreReadinessError unsupportedSchema(std::int32_t found, std::int32_t supported);
    static DictationStoreReadinessError missingTable(const std::string& name);
    static DictationStoreReadinessError missingColumn(const std::string& table, const std::string& column);
    static DictationStoreReadinessError invalidTable(const std::string& name);
    static DictationStoreReadinessError quickCheckFailed(std::int64_t issueCount);
    static DictationStoreReadinessError foreignKeyCheckFailed(std::int64_t issueCount);

    Case errorCase() const noexcept { return case_; }
    // The stored and the supported schema versions of `unsupportedSchema`; 0 for other cases.
    std::int32_t foundVersion() const noexcept { return foundVersion_; }
    std::int32_t supportedVersion() const noexcept { return supportedVersion_; }
    bool operator==(const DictationStoreReadinessError& other) const {
        return case_ == other.case_ && description() == other.description();
    }

private:
    DictationStoreReadinessError(Case errorCase, std::string description);
    Case case_;
    std::int32_t foundVersion_ = 0;
    std::int32_t supportedVersion_ = 0;
};

}  // namespace tandrel
