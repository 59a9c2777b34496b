#include "TandrelCore/LibraryRecords/DictationRecord.hpp"

#include "TandrelCore/Foundation/CanonicalJSON.hpp"

namespace tandrel {

namespace {

using Json = nlohmann::json;

template <typename T>
std::optional<T> optionalMember(const Json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<T>();
}

std::int64_t integerMember(const Json& json, const char* key) {
    const Json& value = json.at(key);
    if (!value.is_number_integer()) {
        throw Json::type_error::create(302, std::string(key) + " must be an integer", &json);
    }
    return value.get<std::int64_t>();
}

}  // namespace

Json toJSON(const ComputerUseTraceEvent& event) {
    Json json{{"id", event.id.uppercaseText()}, {"kind", event.kind},       {"title", event.title},
              {"body", event.body},            {"timestamp", event.timestamp}};
    if (event.status) {
        json["status"] = *event.status;
    }
    if (event.step) {
        json["step"] = *event.step;
    }
    return json;
}

Json toJSON(const ComputerUseTraceRecord& trace) {
    Json events = Json::array();
    for (const auto& event : trace.events) {
        events.push_back(toJSON(event));
    }
    return Json{{"id", trace.id},           {"dictationID", trace.dictationID}, {"finalStatus", trace.finalStatus},
                {"finalMessage", trace.finalMessage}, {"events", events},     {"createdAt", trace.createdAt}};
}

Json toJSON(const DictationRecord& dictation) {
    Json json{{"id", dictation.id},           {"timestamp", dictation.timestamp},
              {"durationSeconds", dictation.durationSeconds}, {"rawText", dictation.rawText},
              {"appContext", dictation.appContext}, {"wordCount", dictation.wordCount},
              {"source", dictation.source}};
    if (dictation.computerUseTrace) {
        json["computerUseTrace"] = toJSON(*dictation.computerUseTrace);
    }
    return json;
}

Json toJSON(const DictationStats& stats) {
    return Json{{"totalWords", stats.totalWords},
                {"totalSessions", stats.totalSessions},
                {"averageWordsPerSession", stats.averageWordsPerSession},
                {"averageWPM", stats.averageWPM},
                {"currentStreakDays", stats.currentStreakDays},
                {"longestStreakDays", stats.longestStreakDays}};
}

ComputerUseTraceEvent computerUseTraceEventFromJSON(const Json& json) {
    const std::optional<UUID> id = UUID::fromText(json.at("id").get<std::string>());
    if (!id) {
        throw Json::other_error::create(501, "event id is not UUID text", &json);
    }
    std::optional<std::int64_t> step;
    if (const auto found = json.find("step"); found != json.end() && !found->is_null()) {
        step = integerMember(json, "step");
    }
    return {*id,
            json.at("kind").get<std::string>(),
            json.at("title").get<std::string>(),
            json.at("body").get<std::string>(),
            optionalMember<std::string>(json, "status"),
            step,
            json.at("timestamp").get<std::string>()};
}

ComputerUseTraceRecord computerUseTraceRecordFromJSON(const Json& json) {
    if (!json.at("events").is_array()) {
        throw Json::type_error::create(302, "events must be an array", &json);
    }
    std::vector<ComputerUseTraceEvent> events;
    for (const Json& event : json.at("events")) {
        events.push_back(computerUseTraceEventFromJSON(event));
    }
    return {integerMember(json, "id"), integerMember(json, "dictationID"), json.at("finalStatus").get<std::string>(),
            json.at("finalMessage").get<std::string>(), std::move(events), json.at("createdAt").get<std::string>()};
}

DictationRecord dictationRecordFromJSON(const Json& json) {
    std::optional<ComputerUseTraceRecord> trace;
    if (const auto found = json.find("computerUseTrace"); found != json.end() && !found->is_null()) {
        trace = computerUseTraceRecordFromJSON(*found);
    }
    return {integerMember(json, "id"),
            json.at("timestamp").get<std::string>(),
            json.at("durationSeconds").get<double>(),
            json.at("rawText").get<std::string>(),
            json.at("appContext").get<std::string>(),
            static_cast<std::int32_t>(integerMember(json, "wordCount")),
            json.at("source").get<std::string>(),
            std::move(trace)};
}

DictationStats dictationStatsFromJSON(const Json& json) {
    return {integerMember(json, "totalWords"),        integerMember(json, "totalSessions"),
            json.at("averageWordsPerSession").get<double>(), json.at("averageWPM").get<double>(),
            integerMember(json, "currentStreakDays"), integerMember(json, "longestStreakDays")};
}

std::string storedTraceJSON(const std::vector<ComputerUseTraceEvent>& events) {
    Json array = Json::array();
    for (const auto& event : events) {
        array.push_back(toJSON(event));
    }
    return canonicalJSON(array);
}

std::vector<ComputerUseTraceEvent> traceEventsFromStoredJSON(const std::string& text) {
    const Json parsed = Json::parse(text);
    if (!parsed.is_array()) {
        throw Json::type_error::create(302, "trace steps must be an array", &parsed);
    }
    std::vector<ComputerUseTraceEvent> events;
    for (const Json& event : parsed) {
        events.push_back(computerUseTraceEventFromJSON(event));
    }
    return events;
}

}  // namespace tandrel
