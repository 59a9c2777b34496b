#include "TandrelCLI/InfoCommand.hpp"

#include "TandrelCLI/AppBundlePath.hpp"
#include "TandrelCLI/CLIContext.hpp"
#include "TandrelCLI/TandrelCLI.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

CommandResult runSpec(const GlobalOptions& options) {
    const CLIContext context = CLIContext::resolve(options);
    return {"tandrel-cli spec", TandrelCLI::specPayload(), context.databaseURL, {}};
}

CommandResult runInfo(const GlobalOptions& options, const std::string& executableArgument) {
    const CLIContext context = CLIContext::resolve(options);
    nlohmann::json payload = {
        {"supportDirectory", context.supportDirectory.string()},
        {"databasePath", context.databaseURL.string()},
        {"databaseExists", DictationStore(context.databaseURL).databaseExists()},
        {"executablePath", executablePath(executableArgument).string()},
        {"schemaVersion", 1},
    };
    if (const auto bundle = appBundlePath(executableArgument)) {
        payload["appBundlePath"] = bundle->string();
    }
    return {"tandrel-cli info", std::move(payload), context.databaseURL, {}};
}

}  // namespace tandrel
