#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// What a successful command hands back for printing: its command path ("tandrel-cli meetings get"),
// its payload, the resolved database file and its warnings in order.
struct CommandResult {
    std::string command;
    nlohmann::json data;
    std::filesystem::path dbPath;
    std::vector<std::string> warnings;
    // False when the command ran but found the system unable to work (the doctor's verdict).
    bool ok = true;
};

// { "ok" (true unless the command says otherwise), "command", "data", "meta": { "schemaVersion": 1, "generatedAt", "dbPath", "warnings" } }
// with `generatedAt` in ISO 8601 UTC to the second.
nlohmann::json successEnvelope(const CommandResult& result, Date generatedAt);

// Prints the envelope of `result`, stamped now, with emitJSON.
void emitSuccess(std::ostream& out, const CommandResult& result, const DateClock& clock = currentSystemDate);

// Writes the pretty JSON text of `value` and then a newline. Nothing reaches `out` when the value
// cannot be encoded; throws JSONOutputError when encoding or writing fails.
void emitJSON(std::ostream& out, const nlohmann::json& value);

}  // namespace tandrel
