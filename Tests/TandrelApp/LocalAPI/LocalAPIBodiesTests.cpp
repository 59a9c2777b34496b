#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "TandrelApp/LocalAPI/LocalAPIResponseBodies.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"
#include "TandrelCore/Foundation/CanonicalJSON.hpp"

namespace tandrel {
namespace {

MeetingRecord meeting() {
    MeetingRecord record{};
    record.id = 7;
    record.title = "Weekly";
    record.startTime = "2026-01-02T10:00:00Z";
    record.durationSeconds = 90.5;
    record.wordCount = 3;
    record.status = MeetingStatus::noteOnly;
    record.source = MeetingSource::audioImport;
    record.manualNotes = "typed";
    return record;
}

TEST(LocalAPIBodiesTest, MeetingBodiesLeaveAbsentFieldsOut) {
    MeetingRecord record = meeting();
    EXPECT_EQ(canonicalJSON(meetingSummaryJSON(record)),
              R"({"duration_seconds":90.5,"has_cleaned_transcript":false,"has_notes":false,"has_transcript":false,)"
              R"("id":7,"source":"audio_import","start_time":"2026-01-02T10:00:00Z","status":"note_only","title":"Weekly",)"
              R"("word_count":3})");
    record.cleanedTranscript = "";
    record.folderID = 4;
    EXPECT_EQ(meetingSummaryJSON(record)["has_cleaned_transcript"], false);
    const nlohmann::json detail = meetingDetailJSON(record);
    EXPECT_EQ(detail["cleaned_transcript"], "");
    EXPECT_EQ(detail["manual_notes"], "typed");
    EXPECT_EQ(detail["folder_id"], 4);
    EXPECT_FALSE(detail.contains("has_notes"));
    EXPECT_FALSE(detail.contains("template_name"));
}

TEST(LocalAPIBodiesTest, MeetingHitsNameTheFirstFieldThatMatches) {
    struct Case {
        const char* name;
        std::string title;
        std::string transcript;
        std::string manualNotes;
        std::string query;
        std::string field;
        std::string snippet;
    };
    const std::string before(70, 'a');
    const std::string after(70, 'b');
    const Case cases[] = {
        {"short title", "Roadmap review", "roadmap again", "", "roadmap", "title", "Roadmap review"},
        {"diacritics and case", "x", "Her RÉSUMÉ arrived", "", "resume", "transcript", "Her RÉSUMÉ arrived"},
        {"cut on both sides", "x", before + " key " + after, "", "key",
         "transcript", "…" + before.substr(before.size() - 59) + " key " + after.substr(0, 59) + "…"},
        {"white space flattened", "x", "one\n\n\tkey\t two", "", "KEY", "transcript", "one key two"},
        {"only manual notes", "x", "", "see the key", "key", "manual_notes", "see the key"},
        {"matched by the library only", "x", "", "", "zzz", "meeting", ""},
    };
    for (const Case& c : cases) {
        MeetingRecord record = meeting();
        record.title = c.title;
        record.rawTranscript = c.transcript;
        record.manualNotes = c.manualNotes;
        const nlohmann::json hit = searchResultJSON(record, c.query);
        EXPECT_EQ(hit["matched_field"], c.field) << c.name;
        EXPECT_EQ(hit["snippet"], c.snippet) << c.name;
        EXPECT_EQ(hit["title"], c.title) << c.name;
        EXPECT_EQ(hit["type"], "meeting") << c.name;
    }
}

TEST(LocalAPIBodiesTest, DictationHitsPreviewTextFoundElsewhere) {
    DictationRecord dictation{3, "2026-01-01T00:00:00Z", 1, std::string(120, 'x'), "Editor", 1, "dictation", std::nullopt};
    nlohmann::json hit = searchResultJSON(dictation, "trace-only");
    EXPECT_EQ(hit["matched_field"], "text");
    EXPECT_EQ(hit["snippet"], std::string(120, 'x'));
    EXPECT_FALSE(hit.contains("title"));
    dictation.rawText += "y";
    EXPECT_EQ(searchResultJSON(dictation, "trace-only")["snippet"], std::string(120, 'x') + "…");
    EXPECT_EQ(searchResultJSON(dictation, "editor")["matched_field"], "app_context");
}

TEST(LocalAPIBodiesTest, SnippetsCountUserPerceivedCharacters) {
    // Each "é" written as e and a combining accent is one character.
    std::string decomposed;
    for (int index = 0; index < 61; ++index) {
        decomposed += "e\u0301";
    }
    const auto range = LocalAPISearchSnippet::find("match", decomposed + "match");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, 61u);
    EXPECT_EQ(LocalAPISearchSnippet::snippet(*range, decomposed + "match"), "…" + decomposed.substr(3) + "match");
}

TEST(LocalAPIBodiesTest, LifecycleEventsAreCompactSortedJSON) {
    struct Case {
        LocalAPILifecycleEvent event;
        std::string name;
        std::string json;
    };
    const Case cases[] = {
        {{LocalAPILifecycleEvent::RecordingStopped{42, std::nullopt, false}}, "recording_stopped",
         R"({"discarded":false,"meeting_id":42})"},
        {{LocalAPILifecycleEvent::RecordingStarted{1, "a/b", dateFromSecondsSince1970(0.9)}}, "recording_started",
         R"({"meeting_id":1,"started_at":"1970-01-01T00:00:00Z","title":"a\/b"})"},
        {{LocalAPILifecycleEvent::TranscribeFailed{"j", "say \"no\""}}, "transcribe_failed",
         R"({"error":"say \"no\"","job_id":"j"})"},
        {{LocalAPILifecycleEvent::SpeakersIdentified{5, 3, 1}}, "speakers_identified",
         R"({"meeting_id":5,"named":1,"speaker_count":3})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event.name(), c.name);
        EXPECT_EQ(c.event.json(), c.json) << c.name;
    }
    EXPECT_EQ(canonicalJSON(toJSON(LocalAPIRecordingStatus{})), R"({"is_recording":false,"is_starting":false})");
}

TEST(LocalAPIBodiesTest, ChatCompletionsCarryOneStoppedChoice) {
    const nlohmann::json body = chatCompletionJSON("local", "hi", dateFromSecondsSince1970(1700000000.7));
    EXPECT_EQ(body["id"].get<std::string>().size(), 45u);
    EXPECT_TRUE(body["id"].get<std::string>().starts_with("chatcmpl-"));
    EXPECT_EQ(body["created"], 1700000000);
    EXPECT_EQ(body["choices"].size(), 1u);
    EXPECT_EQ(body["choices"][0]["finish_reason"], "stop");
    EXPECT_EQ(body["choices"][0]["message"]["content"], "hi");
    EXPECT_EQ(canonicalJSON(modelsListJSON({})), R"({"data":[],"object":"list"})");
}

TEST(LocalAPIBodiesTest, TheGuideAndDescriptionDocumentEveryRouteWithoutAToken) {
    const std::string guide = LocalAPIServer::llmsText(8737);
    std::size_t lines = 1;
    std::size_t openRoutes = 0;
    for (std::size_t start = 0, end; (end = guide.find('\n', start)) != std::string::npos; start = end + 1) {
        ++lines;
        openRoutes += guide.substr(start, end - start).ends_with(" [no auth]") ? 1 : 0;
    }
    EXPECT_EQ(lines, 98u);
    // The guide speaks of this system: Linux, the keyring's secret-tool, no other platform's places.
    for (const char* foreign : {"Mac", "Finder", "~/Library"}) {
        EXPECT_EQ(guide.find(foreign), std::string::npos) << foreign;
    }
    EXPECT_NE(guide.find("local-first Linux"), std::string::npos);
    EXPECT_NE(guide.find("secret-tool lookup service com.halvix.velloro.secure-credentials account local-api-token"),
              std::string::npos);
    EXPECT_TRUE(guide.ends_with("\n"));
    EXPECT_EQ(openRoutes, 3u);
    EXPECT_NE(guide.find("This API is served by the app itself at http://127.0.0.1:8737 — localhost-only, never\n"),
              std::string::npos);
    // The limits a client can meet are stated with the values the server uses.
    EXPECT_NE(guide.find("127.0.0.1:8737, localhost:8737 or [::1]:8737 (421 otherwise)"), std::string::npos);
    EXPECT_NE(guide.find("Send the request head within 2 s of connecting. At most 32 connections"), std::string::npos);
    EXPECT_NE(guide.find("with the token share 64 slots; beyond that the answer is 503 with Retry-After: 1."),
              std::string::npos);

    const nlohmann::json description = nlohmann::json::parse(LocalAPIServer::openAPIJSON(8737));
    EXPECT_EQ(description["servers"], nlohmann::json::parse(R"([{"url":"http://127.0.0.1:8737"}])"));
    EXPECT_TRUE(description["paths"]["/v1/meetings/{id}"].contains("get"));
    EXPECT_TRUE(description["paths"]["/v1/meetings/{id}"].contains("patch"));
    EXPECT_FALSE(description["paths"]["/v1/health"]["get"].contains("security"));
    const nlohmann::json& search = description["paths"]["/v1/search"]["get"]["parameters"];
    ASSERT_EQ(search.size(), 3u);
    EXPECT_EQ(search[0]["name"], "limit");
    EXPECT_EQ(search[1]["name"], "q");
    EXPECT_EQ(search[1]["required"], true);
    EXPECT_EQ(search[2]["name"], "type");
    EXPECT_NE(LocalAPIServer::openAPIJSON(8737).find("\\/v1\\/health"), std::string::npos);

    const auto examples = LocalAPIServer::curlExamples(8737, "");
    ASSERT_EQ(examples.size(), 7u);
    EXPECT_EQ(examples[2].command, "curl -H 'Authorization: Bearer <token>' 'http://127.0.0.1:8737/v1/meetings?limit=5'");
    EXPECT_EQ(LocalAPIServer::curlExamples(9000, "T")[6].command,
              "curl -H 'Authorization: Bearer T' http://127.0.0.1:9000/v1/stats");
}

}  // namespace
}  // namespace tandrel
