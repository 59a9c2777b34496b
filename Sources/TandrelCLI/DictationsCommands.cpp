#include "TandrelCLI/DictationsCommands.hpp"

#include <string>

#include "TandrelCLI/CLIContext.hpp"
#include "TandrelCLI/CLIError.hpp"

namespace tandrel {

nlohmann::json dictationListRow(const DictationRecord& dictation) {
    return {
        {"id", dictation.id},
        {"timestamp", dictation.timestamp},
        {"durationSeconds", dictation.durationSeconds},
        {"wordCount", dictation.wordCount},
        {"appContext", dictation.appContext},
    };
}

nlohmann::json dictationDetailPayload(const DictationRecord& dictation) {
    nlohmann::json json = dictationListRow(dictation);
    json["rawText"] = dictation.rawText;
    return json;
}

CommandResult runDictationsList(const DictationsListOptions& options) {
    const CLIContext context = CLIContext::resolve(options.global);
    const std::int64_t limit = validatedListLimit(options.limit);
    CommandResult result{"tandrel-cli dictations list", nlohmann::json::array(), context.databaseURL, {}};
    const auto store = readableDatabaseStoreIfExists(context);
    if (!store) {
        result.warnings.push_back(missingDatabaseMessage);
        return result;
    }
    for (const DictationRecord& dictation : store->recentDictations(limit, 0)) {
        result.data.push_back(dictationListRow(dictation));
    }
    return result;
}

CommandResult runDictationsGet(const DictationsGetOptions& options) {
    const CLIContext context = CLIContext::resolve(options.global);
    const auto store = readableDatabaseStore(context);
    const std::optional<DictationRecord> dictation = store->dictation(options.id);
    if (!dictation) {
        throw CLIError::notFound("No dictation exists with id " + std::to_string(options.id) + ".",
                                 "Run `tandrel-cli dictations list` to find a valid ID.");
    }
    return {"tandrel-cli dictations get", dictationDetailPayload(*dictation), context.databaseURL, {}};
}

}  // namespace tandrel
