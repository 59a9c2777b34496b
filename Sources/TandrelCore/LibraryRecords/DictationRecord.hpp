#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// One step of a computer-use run.
struct ComputerUseTraceEvent {
    UUID id;
    std::string kind;
    std::string title;
    std::string body;
    std::optional<std::string> status;
    std::optional<std::int64_t> step;
    std::string timestamp;
    bool operator==(const ComputerUseTraceEvent&) const = default;
};

// The trace of one computer-use run, attached to the dictation that held the spoken command.
struct ComputerUseTraceRecord {
    std::int64_t id;
    std::int64_t dictationID;
    std::string finalStatus;
    std::string finalMessage;
    std::vector<ComputerUseTraceEvent> events;
    std::string createdAt;
    bool operator==(const ComputerUseTraceRecord&) const = default;
};

// One row of the dictations table with its optional trace.
struct DictationRecord {
    std::int64_t id;
    std::string timestamp;
    double durationSeconds;
    std::string rawText;
    std::string appContext;
    std::int32_t wordCount;
    std::string source;
    std::optional<ComputerUseTraceRecord> computerUseTrace;
};

// Totals, averages and day streaks over all dictations.
struct DictationStats {
    std::int64_t totalWords;
    std::int64_t totalSessions;
    double averageWordsPerSession;
    double averageWPM;
    std::int64_t currentStreakDays;
    std::int64_t longestStreakDays;
};

// JSON forms keyed by the field names; absent optionals are left out. An event's id is upper-case
// UUID text. Decoding fails with nlohmann::json::exception on a missing key or a wrong type.
nlohmann::json toJSON(const ComputerUseTraceEvent& event);
nlohmann::json toJSON(const ComputerUseTraceRecord& trace);
nlohmann::json toJSON(const DictationRecord& dictation);
nlohmann::json toJSON(const DictationStats& stats);
ComputerUseTraceEvent computerUseTraceEventFromJSON(const nlohmann::json& json);
ComputerUseTraceRecord computerUseTraceRecordFromJSON(const nlohmann::json& json);
DictationRecord dictationRecordFromJSON(const nlohmann::json& json);
DictationStats dictationStatsFromJSON(const nlohmann::json& json);

// The stored form of a trace's steps: one compact JSON array, keys sorted, "/" escaped.
std::string storedTraceJSON(const std::vector<ComputerUseTraceEvent>& events);
// Reads any JSON array of events, whatever its key order or spacing; throws on anything else.
std::vector<ComputerUseTraceEvent> traceEventsFromStoredJSON(const std::string& text);

}  // namespace tandrel
