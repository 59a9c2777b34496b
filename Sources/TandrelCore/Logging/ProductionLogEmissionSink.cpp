#include "TandrelCore/Logging/ProductionLogEmissionSink.hpp"

#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>

namespace tandrel {

namespace {

constexpr int kJournalNoticePriority = 5;
constexpr int kJournalErrorPriority = 3;

// The journal counts as enabled when its socket exists; checked once per process.
bool journalEnabled() {
    static const bool enabled = access("/run/systemd/journal/socket", W_OK) == 0;
    return enabled;
}

}  // namespace

LogEmissionSink ProductionLogEmissionSink::forCategory(std::string category) {
    return [category = std::move(category)](const LogEmission& emission) { emit(emission, category); };
}

void ProductionLogEmissionSink::emit(const LogEmission& emission, const std::string& category) {
    if (journalEnabled()) {
        const int priority = emission.level == LogLevel::error ? kJournalErrorPriority : kJournalNoticePriority;
        sd_journal_send("MESSAGE=%s", emission.publicLine.c_str(), "PRIORITY=%i", priority,
                        "TANDREL_SUBSYSTEM=%s", Log::subsystem.data(), "TANDREL_CATEGORY=%s", category.c_str(),
                        nullptr);
    }
    const std::string line = emission.stderrLine + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace tandrel
