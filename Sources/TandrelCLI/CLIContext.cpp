#include "TandrelCLI/CLIContext.hpp"

#include <algorithm>

#include "Platform/System/ProcessEnvironment.hpp"
#include "Platform/Files/Files.hpp"
#include "TandrelCLI/CLIError.hpp"
#include "TandrelCLI/LibraryFileCheck.hpp"
#include "TandrelCore/Database/DictationStoreReadinessError.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;

// A path as the user wrote it, made absolute against the working directory ("~" stays as it is).
fs::path absoluteFromWritten(const std::string& written) {
    if (written.empty()) {
        return fs::current_path();
    }
    return fs::absolute(fs::path(written));
}

bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

CLIContext besideDatabase(const std::string& databasePath, const std::optional<std::string>& supportDirectory) {
    const fs::path database = absoluteFromWritten(databasePath);
    return CLIContext{supportDirectory ? absoluteFromWritten(*supportDirectory) : database.parent_path(), database};
}

CLIContext inSupportDirectory(const fs::path& supportDirectory) {
    return CLIContext{supportDirectory, AppPaths::existingDatabaseURL(supportDirectory)};
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) { return platform::environmentValue(name); }

CLIContext CLIContext::resolve(const GlobalOptions& options, const EnvironmentLookup& environment) {
    if (isSet(options.dbPath)) {
        return besideDatabase(*options.dbPath, options.supportDir);
    }
    if (isSet(options.supportDir)) {
        return inSupportDirectory(absoluteFromWritten(*options.supportDir));
    }
    const std::optional<std::string> databaseVariable = environment(databasePathVariable);
    const std::optional<std::string> supportVariable = environment(supportDirectoryVariable);
    if (isSet(databaseVariable)) {
        return besideDatabase(*databaseVariable, supportVariable);
    }
    if (isSet(supportVariable)) {
        return inSupportDirectory(absoluteFromWritten(*supportVariable));
    }
    return inSupportDirectory(AppPaths::existingSupportDirectoryURL(AppPaths::appName));
}

void prepareStoreOrThrow(DictationStore& store) {
    try {
        store.prepareForUse();
    } catch (const std::exception& error) {
        throw readinessFailure(error);
    }
}

namespace {

// The file at the database path passes the checks that need no SQLite; false when nothing is there.
bool libraryFileIsPresent(const CLIContext& context) {
    if (std::optional<CLIError> refusal = libraryFileRefusal(context.databaseURL)) {
        throw *std::move(refusal);
    }
    return platform::Files::linkStatus(context.databaseURL).has_value();
}

[[noreturn]] void failMissingLibrary() {
    throw CLIError::databaseUnavailable(
        missingDatabaseMessage,
        "Launch Velloro once or pass --db-path/--support-dir to point at the correct data directory.");
}

// The read-only connection proves what prepareForUse proves, without migrating: a library of an
// older schema is left for the application to upgrade.
void checkReadOnlyLibrary(DictationStore& store) {
    try {
        store.withDatabase([](sqlite3* db) {
            const std::int32_t version = DictationStore::userVersion(db);
            if (version > DictationStore::latestSchemaVersion) {
                throw DictationStoreReadinessError::unsupportedSchema(version, DictationStore::latestSchemaVersion);
            }
            if (version < DictationStore::latestSchemaVersion) {
                throw CLIError::databaseError(
                    "The Velloro database uses the older schema version " + std::to_string(version) +
                        " (this tool reads version " + std::to_string(DictationStore::latestSchemaVersion) +
                        "); a read command does not upgrade it.",
                    "Open Velloro once to upgrade the library, then run the command again.");
            }
            DictationStore::validateSchema(db);
            DictationStore::requireQuickCheck(db);
            DictationStore::requireForeignKeyCheck(db);
        });
    } catch (const CLIError&) {
        throw;
    } catch (const std::exception& error) {
        throw readinessFailure(error);
    }
}

std::unique_ptr<DictationStore> checkedReadOnlyStore(const CLIContext& context) {
    auto store = std::make_unique<DictationStore>(context.databaseURL, DictationStoreAccessMode::readOnlyMeetingLibraryImport);
    checkReadOnlyLibrary(*store);
    return store;
}

}  // namespace

std::unique_ptr<DictationStore> preparedDatabaseStore(const CLIContext& context) {
    if (!libraryFileIsPresent(context)) {
        failMissingLibrary();
    }
    auto store = std::make_unique<DictationStore>(context.databaseURL);
    prepareStoreOrThrow(*store);
    return store;
}

std::unique_ptr<DictationStore> readableDatabaseStore(const CLIContext& context) {
    if (!libraryFileIsPresent(context)) {
        failMissingLibrary();
    }
    return checkedReadOnlyStore(context);
}

std::unique_ptr<DictationStore> readableDatabaseStoreIfExists(const CLIContext& context) {
    return libraryFileIsPresent(context) ? checkedReadOnlyStore(context) : nullptr;
}

}  // namespace tandrel

namespace tandrel {

std::int64_t validatedListLimit(std::int64_t limit) {
    if (limit < 1) {
        throw CLIError::invalidInput("--limit must be greater than zero.", "Pass a positive integer such as --limit 10.");
    }
    return std::min(limit, maximumListLimit);
}

}  // namespace tandrel
