// The latency log's closed vocabulary, its line format and its file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "TandrelApp/Dictation/DictationLatencyLog.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

TEST(DictationLatencyEvent, KeepsOnlyTheClosedVocabulary)
{
    struct Case {
        const char* input;
        const char* token;
    };
    const Case cases[] = {
        {"trace_begin:hotkey", "trace_begin_hotkey"},
        {"trace_begin:toggle", "trace_begin_toggle"},
        {"trace_begin:other", "unclassified"},
        {"first_speech", "first_speech"},
        {"ui_stream_active_received", "ui_stream_active_received"},
        // An exact token with a suffix is not a prefix rule.
        {"stop:now", "unclassified"},
        {"route_refresh_cancelled:toggle", "route_refresh_cancelled"},
        {"route_refresh:hotkey", "route_refresh"},
        {"route_snapshot_refreshed:hotkey", "route_snapshot_refreshed"},
        {"route_snapshotX", "route_snapshot"},
        {"stale_session_ignored:3F2A", "stale_session_ignored"},
        {"sound_start_requested:nemotron-toggle", "sound_start_requested"},
        {"cancelled:user", "cancelled"},
        {"please paste my secret words", "unclassified"},
        {"", "unclassified"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DictationLatencyEvent(c.input).token, c.token) << c.input;
    }
}

TEST(DictationLatencyLogWriter, WritesOneLinePerMarkInOrder)
{
    testing::TemporaryDirectory folder;
    const auto url = folder / DictationLatencyLogWriter::fileName;
    const UUID correlation = *UUID::fromText("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    DictationLatencyLogWriter writer(url);
    EXPECT_FALSE(std::filesystem::exists(url)) << "nothing is created before the first line";
    writer.append(DictationLatencyEvent("trace_begin:hotkey"), correlation, 0, "speaker");
    writer.append(DictationLatencyEvent("first_buffer"), correlation, -5, "headphone", -42);
    writer.append(DictationLatencyEvent("free text"), correlation, 1234, "unknown");
    writer.flush();
    std::ifstream in(url);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(),
              "event=trace_begin_hotkey correlation=3f2504e0-4f89-11d3-9a0c-0305e82c3301 elapsed_ms=0 route=speaker\n"
              "event=first_buffer correlation=3f2504e0-4f89-11d3-9a0c-0305e82c3301 elapsed_ms=0 route=headphone sample_db=-42\n"
              "event=unclassified correlation=3f2504e0-4f89-11d3-9a0c-0305e82c3301 elapsed_ms=1234 route=unknown\n");
}

TEST(DictationLatencyLogWriter, ALostLineIsLoggedAndDictationGoesOn)
{
    testing::TemporaryDirectory folder;
    // A folder owned by someone else: the diagnostic file refuses it.
    DictationLatencyLogWriter writer(folder / DictationLatencyLogWriter::fileName, geteuid() + 1);
    testing::StandardErrorCapture capture;
    writer.append(DictationLatencyEvent("stop"), UUID::random(), 10, "speaker");
    writer.append(DictationLatencyEvent("stop_finished"), UUID::random(), 20, "speaker");
    writer.flush();
    const std::string logged = capture.finish();
    std::size_t failures = 0;
    for (std::size_t at = logged.find("artifact_write_failed"); at != std::string::npos;
         at = logged.find("artifact_write_failed", at + 1)) {
        ++failures;
    }
    EXPECT_EQ(failures, 2U) << logged;
    EXPECT_FALSE(std::filesystem::exists(folder / DictationLatencyLogWriter::fileName));
}

}  // namespace
}  // namespace tandrel
