#include <gtest/gtest.h>

#include "TandrelCore/LibraryRecords/DictationRecord.hpp"

namespace tandrel {
namespace {

ComputerUseTraceEvent event(std::string title, std::optional<std::string> status = std::nullopt,
                            std::optional<std::int64_t> step = std::nullopt) {
    return {*UUID::fromText("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "tool_call", std::move(title), "line 1\nline 2",
            std::move(status), step, "2025-03-07T14:05:09Z"};
}

TEST(StoredTrace, IsCompactSortedAndEscapesTheSolidus) {
    EXPECT_EQ(storedTraceJSON({}), "[]");
    EXPECT_EQ(storedTraceJSON({event("Open a/b"), event("Click", "ok", 2)}),
              R"([{"body":"line 1\nline 2","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"tool_call",)"
              R"("timestamp":"2025-03-07T14:05:09Z","title":"Open a\/b"},)"
              R"({"body":"line 1\nline 2","id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"tool_call",)"
              R"("status":"ok","step":2,"timestamp":"2025-03-07T14:05:09Z","title":"Click"}])");
    const std::vector<ComputerUseTraceEvent> events = {event("Open a/b \xC3\xA9"), event("Click", "ok", 2)};
    EXPECT_EQ(traceEventsFromStoredJSON(storedTraceJSON(events)), events);
}

TEST(StoredTrace, ReadsAnyKeyOrderAndRefusesBadEvents) {
    const auto events = traceEventsFromStoredJSON(
        R"([ {"title": "T", "timestamp": "x", "kind": "k", "id": "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
              "body": "b", "status": null, "extra": 1} ])");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, std::nullopt);
    for (const char* bad : {R"({"not": "an array"})", R"([{"id": "nope", "kind": "k", "title": "t", "body": "b",
        "timestamp": "x"}])", R"([{"id": "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "kind": "k", "title": "t",
        "body": "b", "timestamp": "x", "step": 1.5}])", "[{]"}) {
        EXPECT_THROW(traceEventsFromStoredJSON(bad), nlohmann::json::exception) << bad;
    }
}

TEST(DictationRecordJSON, LeavesAnAbsentTraceOutAndReadsItBack) {
    const DictationRecord record{7, "2025-03-07T14:05:09Z", 1.5, "hello", "", 1, "dictation", std::nullopt};
    const nlohmann::json json = toJSON(record);
    EXPECT_FALSE(json.contains("computerUseTrace"));
    nlohmann::json withNull = json;
    withNull["computerUseTrace"] = nullptr;
    EXPECT_FALSE(dictationRecordFromJSON(withNull).computerUseTrace.has_value());

    const ComputerUseTraceRecord trace{3, 7, "done", "All set", {event("a"), event("b")}, "2025-03-07 14:05:10"};
    ComputerUseTraceRecord swapped = trace;
    std::swap(swapped.events[0], swapped.events[1]);
    EXPECT_NE(trace, swapped);
    EXPECT_EQ(computerUseTraceRecordFromJSON(toJSON(trace)), trace);
}

}  // namespace
}  // namespace tandrel
