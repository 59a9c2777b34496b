#include <array>
#include <vector>

#include "TandrelCLI/TandrelCLI.hpp"

namespace tandrel {

namespace {

struct SpecEntry {
    const char* name;
    const char* usage;
    const char* summary;
    std::vector<const char*> examples;
};

const std::array<SpecEntry, 10>& specEntries() {
    static const std::array<SpecEntry, 10> entries{{
        {"spec", "tandrel-cli spec", "Dump the command tree and CLI schema metadata.", {"tandrel-cli spec"}},
        {"info", "tandrel-cli info [--db-path <path>] [--support-dir <dir>]", "Show resolved support and database paths.",
         {"tandrel-cli info", "tandrel-cli info --support-dir ~/.local/share/Velloro"}},
        {"doctor", "tandrel-cli doctor [--db-path <path>] [--support-dir <dir>] [--local-api-port <port>]",
         "Content-free health check: permissions, models on disk, DB integrity, Local API reachability, LocalVQE runtime.",
         {"tandrel-cli doctor"}},
        {"meetings list", "tandrel-cli meetings list [--limit <n>] [--folder-id <id>]", "List recent meetings.",
         {"tandrel-cli meetings list --limit 5", "tandrel-cli meetings list --folder-id 2"}},
        {"meetings get", "tandrel-cli meetings get <id>", "Return a full meeting record.", {"tandrel-cli meetings get 42"}},
        {"meetings update-notes", "tandrel-cli meetings update-notes <id> (--stdin | --file <path>)",
         "Replace stored meeting notes only.",
         {"tandrel-cli meetings update-notes 42 --file notes.md", "cat notes.md | tandrel-cli meetings update-notes 42 --stdin"}},
        {"dictations list", "tandrel-cli dictations list [--limit <n>]", "List recent dictations.",
         {"tandrel-cli dictations list --limit 10"}},
        {"dictations get", "tandrel-cli dictations get <id>", "Return a full dictation record.", {"tandrel-cli dictations get 7"}},
        {"diarize run", "tandrel-cli diarize run <audio> [--rttm-out <path>] [--uri <name>]",
         "Diarize one audio file with the offline pipeline and emit RTTM.",
         {"tandrel-cli diarize run meeting.wav", "tandrel-cli diarize run meeting.wav --rttm-out meeting.hyp.rttm"}},
        {"diarize eval", "tandrel-cli diarize eval --corpus <dir> [--baseline <path>] [--update-baseline] [--force]",
         "Score {name.wav,name.rttm} pairs (DER/JER + speaker-count) against the ratchet baseline.",
         {"tandrel-cli diarize eval --corpus corpus --baseline scripts/quality/diarization-baseline.json"}},
    }};
    return entries;
}

}  // namespace

nlohmann::json TandrelCLI::specPayload() {
    nlohmann::json commands = nlohmann::json::array();
    for (const SpecEntry& entry : specEntries()) {
        nlohmann::json examples = nlohmann::json::array();
        for (const char* example : entry.examples) {
            examples.push_back(example);
        }
        commands.push_back({{"name", entry.name}, {"usage", entry.usage}, {"summary", entry.summary}, {"examples", examples}});
    }
    return {{"schemaVersion", 1}, {"commands", std::move(commands)}};
}

}  // namespace tandrel
