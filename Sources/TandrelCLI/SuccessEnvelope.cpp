#include "TandrelCLI/SuccessEnvelope.hpp"

#include <cerrno>
#include <cstring>

#include "TandrelCLI/JSONOutputError.hpp"
#include "TandrelCLI/PrettyJSON.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {

nlohmann::json successEnvelope(const CommandResult& result, Date generatedAt) {
    return {
        {"ok", result.ok},
        {"command", result.command},
        {"data", result.data},
        {"meta",
         {{"schemaVersion", 1},
          {"generatedAt", iso8601Text(generatedAt)},
          {"dbPath", result.dbPath.string()},
          {"warnings", result.warnings}}},
    };
}

void emitSuccess(std::ostream& out, const CommandResult& result, const DateClock& clock) {
    emitJSON(out, successEnvelope(result, clock()));
}

void emitJSON(std::ostream& out, const nlohmann::json& value) {
    const std::string text = prettyJSON(value);
    errno = 0;
    out << text;
    out << '\n';
    out.flush();
    if (!out) {
        const int error = errno;
        throw JSONOutputError(JSONOutputError::Stage::writing,
                              error != 0 ? std::strerror(error) : "the output stream refused the text.");
    }
}

}  // namespace tandrel
