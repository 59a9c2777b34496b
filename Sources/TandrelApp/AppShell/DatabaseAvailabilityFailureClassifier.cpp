#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"

#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/Database/DictationStoreRecoveryError.hpp"
#include "TandrelCore/LibraryRecords/LibraryError.hpp"

namespace tandrel {

namespace {

// SQLite primary codes that reject one statement, not the storage: too big, constraint,
// mismatch, range.
bool rejectsOnlyTheStatement(std::int64_t sqliteCode)
{
    const std::int64_t primary = sqliteCode & 0xff;
    return primary == 18 || primary == 19 || primary == 20 || primary == 25;
}

DatabaseUnavailableReasonCode readOrWrite(DatabaseFailureContext context)
{
    return context == DatabaseFailureContext::read ? DatabaseUnavailableReasonCode::readFailed
                                                   : DatabaseUnavailableReasonCode::writeFailed;
}

template <class Classify>
auto classifyPointer(std::exception_ptr error, Classify classify) -> decltype(classify(std::declval<const std::exception&>()))
{
    if (!error) {
        return classify(std::exception());
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return classify(thrown);
    } catch (...) {
        return classify(std::exception());
    }
}

}  // namespace

DatabaseUnavailableReasonCode startupReason(const std::exception& error)
{
    const auto* readiness = dynamic_cast<const DictationStoreReadinessError*>(&error);
    if (readiness == nullptr) {
        return DatabaseUnavailableReasonCode::storageUnavailable;
    }
    switch (readiness->errorCase()) {
        case DictationStoreReadinessError::Case::unsupportedSchema:
            return readiness->foundVersion() > readiness->supportedVersion()
                       ? DatabaseUnavailableReasonCode::newerAppRequired
                       : DatabaseUnavailableReasonCode::invalidSchema;
        case DictationStoreReadinessError::Case::missingTable:
        case DictationStoreReadinessError::Case::missingColumn:
        case DictationStoreReadinessError::Case::invalidTable:
            return DatabaseUnavailableReasonCode::invalidSchema;
        case DictationStoreReadinessError::Case::quickCheckFailed:
        case DictationStoreReadinessError::Case::foreignKeyCheckFailed:
            return DatabaseUnavailableReasonCode::integrityCheckFailed;
    }
    return DatabaseUnavailableReasonCode::storageUnavailable;
}

DatabaseUnavailableReasonCode startupReason(std::exception_ptr error)
{
    return classifyPointer(error, [](const std::exception& thrown) { return startupReason(thrown); });
}

std::optional<DatabaseUnavailableReasonCode> DatabaseAvailabilityFailureClassifier::reason(
    const std::exception& error, DatabaseFailureContext context)
{
    if (const auto* unavailable = dynamic_cast<const DatabaseUnavailableError*>(&error)) {
        return unavailable->reason();
    }
    if (context == DatabaseFailureContext::startup || dynamic_cast<const DictationStoreReadinessError*>(&error)) {
        return startupReason(error);
    }
    if (dynamic_cast<const DictationStoreError*>(&error)) {
        return std::nullopt;
    }
    if (dynamic_cast<const DictationStoreRecoveryError*>(&error)) {
        return readOrWrite(context);
    }
    const auto* described = dynamic_cast<const Error*>(&error);
    if (described == nullptr || described->domain() != LibraryError::kDomain || rejectsOnlyTheStatement(described->code())) {
        return std::nullopt;
    }
    return readOrWrite(context);
}

std::optional<DatabaseUnavailableReasonCode> DatabaseAvailabilityFailureClassifier::reason(
    std::exception_ptr error, DatabaseFailureContext context)
{
    return classifyPointer(error, [context](const std::exception& thrown) { return reason(thrown, context); });
}

}  // namespace tandrel
