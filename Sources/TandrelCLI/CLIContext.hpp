#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TandrelCLI/GlobalOptions.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

// Reads one environment variable; absent when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnvironment(const char* name);

// Where one command finds the library: the support directory and the database file, both absolute.
// Resolution checks nothing beyond the existence of files and folders, and creates or moves nothing.
struct CLIContext {
    static constexpr const char* databasePathVariable = "TANDREL_DB_PATH";
    static constexpr const char* supportDirectoryVariable = "TANDREL_SUPPORT_DIR";

    std::filesystem::path supportDirectory;
    std::filesystem::path databaseURL;

    // Options win over the environment, the environment over the default support directory; a
    // value takes part only when it is non-empty (except a support directory beside a database
    // path, which counts whenever it is given).
    static CLIContext resolve(const GlobalOptions& options,
                              const EnvironmentLookup& environment = processEnvironment);
};

// The library of `context`, opened read-write, migrated and checked, for the commands that write.
// Throws CLIError::databaseUnavailable when no file exists there (the tool never creates a
// library) and CLIError::databaseError naming the reason when the file is no library it may open
// (libraryFileRefusal) or the library fails its readiness checks (readinessFailure).
std::unique_ptr<DictationStore> preparedDatabaseStore(const CLIContext& context);

// For the commands that only read: the library opened read-only and checked like
// preparedDatabaseStore, but never migrated, so nothing of the file, its companions or their modes
// changes. A library of an older schema is refused (the application upgrades it). Throws like
// preparedDatabaseStore.
std::unique_ptr<DictationStore> readableDatabaseStore(const CLIContext& context);

// For the list commands, which answer an empty list when no library exists: the readable library,
// or nothing when no file exists at the database path. Throws like readableDatabaseStore.
std::unique_ptr<DictationStore> readableDatabaseStoreIfExists(const CLIContext& context);

// The largest list the library can return (its row limits are 32-bit).
inline constexpr std::int64_t maximumListLimit = 2147483647;

// `limit` capped at maximumListLimit; throws CLIError::invalidInput when it is below 1.
std::int64_t validatedListLimit(std::int64_t limit);

// Prepares `store` for use; throws the CLIError::databaseError (readinessFailure) of a failed preparation.
void prepareStoreOrThrow(DictationStore& store);

// The warning of a list command whose library does not exist.
inline constexpr const char* missingDatabaseMessage = "No Velloro database exists at the resolved path.";

}  // namespace tandrel
