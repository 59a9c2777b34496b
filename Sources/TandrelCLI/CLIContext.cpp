#include "TandrelCLI/CLIContext.hpp"

#include <algorithm>

#include "Platform/System/ProcessEnvironment.hpp"
#include "TandrelCLI/CLIError.hpp"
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
    } catch (const std::exception&) {
        // The store's own error stays out of the message: scripts get one stable failure.
        throw CLIError::databaseError("The Velloro database failed readiness checks.",
                                      "Run `tandrel-cli doctor` and open Velloro to retry database recovery.");
    }
}

std::unique_ptr<DictationStore> preparedDatabaseStore(const CLIContext& context) {
    auto store = std::make_unique<DictationStore>(context.databaseURL);
    if (!store->databaseExists()) {
        throw CLIError::databaseUnavailable(
            missingDatabaseMessage,
            "Launch Velloro once or pass --db-path/--support-dir to point at the correct data directory.");
    }
    prepareStoreOrThrow(*store);
    return store;
}

}  // namespace tandrel

namespace tandrel {

std::unique_ptr<DictationStore> preparedDatabaseStoreIfExists(const CLIContext& context) {
    auto store = std::make_unique<DictationStore>(context.databaseURL);
    if (!store->databaseExists()) {
        return nullptr;
    }
    prepareStoreOrThrow(*store);
    return store;
}

std::int64_t validatedListLimit(std::int64_t limit) {
    if (limit < 1) {
        throw CLIError::invalidInput("--limit must be greater than zero.", "Pass a positive integer such as --limit 10.");
    }
    return std::min(limit, maximumListLimit);
}

}  // namespace tandrel
