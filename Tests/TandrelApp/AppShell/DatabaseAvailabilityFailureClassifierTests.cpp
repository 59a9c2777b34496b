#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/Database/DictationStoreRecoveryError.hpp"
#include "TandrelCore/LibraryRecords/LibraryError.hpp"

namespace tandrel {
namespace {

using Reason = DatabaseUnavailableReasonCode;
using Context = DatabaseFailureContext;

TEST(DatabaseAvailabilityFailureClassifierTest, OnlyFailuresOfTheStorageMakeTheLibraryUnavailable)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::optional<Reason> read;
        std::optional<Reason> write;
        Reason startup;
    };
    const Case cases[] = {
        {"unique constraint (extended 2067)", std::make_exception_ptr(LibraryError(2067, "UNIQUE constraint failed")), std::nullopt,
         std::nullopt, Reason::storageUnavailable},
        {"busy", std::make_exception_ptr(LibraryError(5, "database is locked")), Reason::readFailed, Reason::writeFailed,
         Reason::storageUnavailable},
        {"too big", std::make_exception_ptr(LibraryError(18, "string or blob too big")), std::nullopt, std::nullopt,
         Reason::storageUnavailable},
        {"mismatch", std::make_exception_ptr(LibraryError(20, "datatype mismatch")), std::nullopt, std::nullopt,
         Reason::storageUnavailable},
        {"range", std::make_exception_ptr(LibraryError(25, "column index out of range")), std::nullopt, std::nullopt,
         Reason::storageUnavailable},
        {"disk I/O (extended 522)", std::make_exception_ptr(LibraryError(522, "disk I/O error")), Reason::readFailed,
         Reason::writeFailed, Reason::storageUnavailable},
        {"another domain", std::make_exception_ptr(Error("NSCocoaErrorDomain", 5, "No such file")), std::nullopt,
         std::nullopt, Reason::storageUnavailable},
        {"not an error of ours", std::make_exception_ptr(std::runtime_error("boom")), std::nullopt, std::nullopt,
         Reason::storageUnavailable},
        {"unavailable error", std::make_exception_ptr(DatabaseUnavailableError(Reason::integrityCheckFailed)),
         Reason::integrityCheckFailed, Reason::integrityCheckFailed, Reason::integrityCheckFailed},
        {"record not found", std::make_exception_ptr(DictationStoreError::meetingNotFound(4)), std::nullopt, std::nullopt,
         Reason::storageUnavailable},
        {"recovery receipt mismatch",
         std::make_exception_ptr(DictationStoreRecoveryError(DictationStoreRecoveryError::Case::payloadMismatch)),
         Reason::readFailed, Reason::writeFailed, Reason::storageUnavailable},
        {"newer schema", std::make_exception_ptr(DictationStoreReadinessError::unsupportedSchema(27, 26)),
         Reason::newerAppRequired, Reason::newerAppRequired, Reason::newerAppRequired},
        {"same unsupported schema", std::make_exception_ptr(DictationStoreReadinessError::unsupportedSchema(26, 26)),
         Reason::invalidSchema, Reason::invalidSchema, Reason::invalidSchema},
        {"older unsupported schema", std::make_exception_ptr(DictationStoreReadinessError::unsupportedSchema(20, 26)),
         Reason::invalidSchema, Reason::invalidSchema, Reason::invalidSchema},
        {"missing table", std::make_exception_ptr(DictationStoreReadinessError::missingTable("meetings")),
         Reason::invalidSchema, Reason::invalidSchema, Reason::invalidSchema},
        {"integrity", std::make_exception_ptr(DictationStoreReadinessError::quickCheckFailed(3)),
         Reason::integrityCheckFailed, Reason::integrityCheckFailed, Reason::integrityCheckFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DatabaseAvailabilityFailureClassifier::reason(c.error, Context::read), c.read);
        EXPECT_EQ(DatabaseAvailabilityFailureClassifier::reason(c.error, Context::write), c.write);
        EXPECT_EQ(DatabaseAvailabilityFailureClassifier::reason(c.error, Context::startup), c.startup);
    }
}

}  // namespace
}  // namespace tandrel
